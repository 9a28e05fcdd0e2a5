#include "app/session/TranscriptExport.h"

namespace TranscriptExport {

QString suggestedName(const QDateTime& now)
{
    return QStringLiteral("Orvane ") + now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH-mm"))
        + QStringLiteral(".txt");
}

QString fileText(const QString& transcript, const QString& translation, TranslationTarget target)
{
    if (!target.language() || translation.isEmpty()) return transcript;
    return QStringLiteral("Original\n\n") + transcript + QStringLiteral("\n\nTranslation (")
        + target.title() + QStringLiteral(")\n\n") + translation;
}

} // namespace TranscriptExport
