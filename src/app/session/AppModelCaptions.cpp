#include "app/session/AppModel.h"

namespace {

// The last count lines of the text; a segment is one line of the transcript and its
// translation alike.
QString lastLines(const QString& text, int count)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.mid(std::max(0, int(lines.size()) - count)).join(QLatin1Char('\n'));
}

} // namespace

QString AppModel::captionText() const
{
    return lastLines(transcript_, captionSegmentCount);
}

QString AppModel::captionTranslation() const
{
    if (translationTarget_ == TranslationTarget::off) return {};
    return lastLines(translatedTranscript_, captionSegmentCount);
}
