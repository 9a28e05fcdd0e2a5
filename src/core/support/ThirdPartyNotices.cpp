/*
 * Reads the bundled notices resource as UTF-8 and strips its Markdown down to plain text. Any
 * open, read or decoding failure yields the fixed note from missingText instead of partial text.
 */
#include "core/support/ThirdPartyNotices.h"

#include <QFile>
#include <QStringDecoder>

static void initNoticesResource()
{
    // The resource lives in a static library, so it has to be registered by hand, once.
    static const bool registered = [] {
        Q_INIT_RESOURCE(ThirdPartyNotices);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace ThirdPartyNotices {

QString text(const QString& path)
{
    initNoticesResource();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return missingText();
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(file.readAll());
    // hasError catches bytes that are not valid UTF-8; the file error catches a read that failed
    // part way, which readAll alone would hide.
    if (utf8.hasError() || file.error() != QFileDevice::NoError) return missingText();
    return decoded;
}

QString missingText()
{
    return QStringLiteral(
        "Third-party notices are missing from this build.\n\n"
        "Models: Whisper large-v3 Turbo (MIT), Marian OPUS-MT (Apache-2.0 / CC-BY-4.0), "
        "M2M100 (MIT).\nSee Resources/ThirdPartyNotices.md in the source tree.");
}

QString displayText(const QString& markdown)
{
    // A copy is taken because remove changes the string in place.
    QStringList lines = QString(markdown).remove(QStringLiteral("**")).split(u'\n');
    for (QString& line : lines) {
        // For example, "## Models" becomes "MODELS" and "# Notices" becomes "NOTICES", while "###
        // Extra" matches neither prefix and is left as it is.
        if (line.startsWith(QLatin1String("## "))) line = line.mid(3).toUpper();
        else if (line.startsWith(QLatin1String("# "))) line = line.mid(2).toUpper();
    }
    return lines.join(u'\n');
}

} // namespace ThirdPartyNotices
