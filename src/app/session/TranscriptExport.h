#pragma once

#include "app/session/ExportChoice.h"
#include "core/session/SegmentTime.h"
#include "core/translation/TranslationTarget.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What an exported transcript is called and what it holds. Shared by the controller's export
// and the window's save panel.
namespace TranscriptExport {

// "Orvane 2025-03-07 14-05.txt", in local time.
QString suggestedName(const QDateTime& now = QDateTime::currentDateTime());

// The transcript alone, or, when a target is chosen and there is a translation, both under
// headings. The texts are taken as they are (the caller trims them); no final line feed.
QString fileText(const QString& transcript, const QString& translation, TranslationTarget target);

// The translation's lines when they pair one for one with the segments. Lines go missing when a
// translation fails and a repeated line is dropped, so counts that differ cannot be paired.
std::optional<QStringList> pairedTranslation(const QString& translation, qsizetype segmentCount);

// What the save panel offers: text always; subtitles when some segment has a time, with the
// translation and both only when the translation pairs with the segments.
QList<ExportChoice> offeredChoices(bool anySegmentTimed, bool translationPaired);

// The panel's filter for a choice, e.g. "SubRip subtitles, translation (*.srt)".
QString filterName(ExportChoice choice);
// "txt", "srt" or "vtt".
QString suffix(ExportChoice::Format format);

// What to write: a .txt, .srt or .vtt the user typed decides the format, the panel's filter the
// rest (a subtitle extension under the text filter gives the original).
ExportChoice resolved(const QString& location, ExportChoice filter);

// A subtitle file, or why none can be made.
struct SubtitleFile {
    QByteArray bytes;
    // Segments left out because they have no time.
    int untimed = 0;
    std::optional<QString> refusal;
};

// segments and times run in step (times may be shorter: the rest have none); translations is
// pairedTranslation()'s answer.
SubtitleFile subtitleFile(const QStringList& segments, const QList<std::optional<SegmentTime>>& times,
                          const std::optional<QStringList>& translations, ExportChoice choice);

} // namespace TranscriptExport
