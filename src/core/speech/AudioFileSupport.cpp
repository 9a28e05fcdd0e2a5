/*
 * Judges support by the file name alone, looking up the lower-cased suffix in one fixed set of
 * extensions.
 */
#include "core/speech/AudioFileSupport.h"

#include <QFileInfo>

namespace AudioFileSupport {

const QSet<QString>& supportedExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("wav"), QStringLiteral("wave"), QStringLiteral("mp3"),
        QStringLiteral("m4a"), QStringLiteral("aac"),  QStringLiteral("aiff"),
        QStringLiteral("aif"), QStringLiteral("caf"),  QStringLiteral("flac"),
    };
    return extensions;
}

bool isSupported(const QString& path)
{
    // The suffix is what follows the last dot, so "Talk.MP3" matches as "mp3".
    return supportedExtensions().contains(QFileInfo(path).suffix().toLower());
}

} // namespace AudioFileSupport
