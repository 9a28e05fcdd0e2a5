/*
 * Decides everything about an export except writing the file: its suggested name, the plain-text
 * body, which formats and contents the save panel offers, the filter labels, and the subtitle
 * bytes. Splitting the translation on line feeds pairs it with the segments. That pairing decides
 * whether translation and both are offered, and whether subtitleFile may use the translation.
 * resolved lets an extension the user typed replace the filter's format before the choice reaches
 * subtitleFile.
 */
#include "app/session/TranscriptExport.h"

#include "core/subtitles/SubtitleCues.h"
#include "core/subtitles/SubtitleFormat.h"

#include <QFileInfo>

namespace TranscriptExport {

QString suggestedName(const QDateTime& now)
{
    return QStringLiteral("Orvane ") + now.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH-mm"))
        + QStringLiteral(".txt");
}

QString fileText(const QString& transcript, const QString& translation, TranslationTarget target)
{
    // Any translation text is left out when no target language is set.
    if (!target.language() || translation.isEmpty()) return transcript;
    return QStringLiteral("Original\n\n") + transcript + QStringLiteral("\n\nTranslation (")
        + target.title() + QStringLiteral(")\n\n") + translation;
}

std::optional<QStringList> pairedTranslation(const QString& translation, qsizetype segmentCount)
{
    if (translation.isEmpty()) return std::nullopt;
    // Empty parts are kept, so a trailing line feed adds one extra empty line and breaks the
    // count: "a\nb\n" splits into 3 lines, which cannot pair with 2 segments.
    QStringList lines = translation.split(QLatin1Char('\n'));
    if (lines.size() != segmentCount) return std::nullopt;
    return lines;
}

QList<ExportChoice> offeredChoices(bool anySegmentTimed, bool translationPaired)
{
    using Format = ExportChoice::Format;
    using Content = ExportChoice::Content;
    QList<ExportChoice> choices{{Format::text, Content::original}};
    // With no timed segment nothing can be placed on a timeline, so only plain text is offered.
    if (!anySegmentTimed) return choices;
    // Within each subtitle format the original comes first. When timed and paired this gives seven
    // choices: text, then three for each of the two formats.
    for (const Format format : {Format::subRip, Format::webVtt}) {
        choices.append({format, Content::original});
        if (!translationPaired) continue;
        choices.append({format, Content::translation});
        choices.append({format, Content::both});
    }
    return choices;
}

QString filterName(ExportChoice choice)
{
    QString name;
    // Text returns at once because its label carries no content variant.
    switch (choice.format) {
    case ExportChoice::Format::text:
        return QStringLiteral("Plain text (*.txt)");
    case ExportChoice::Format::subRip:
        name = QStringLiteral("SubRip subtitles");
        break;
    case ExportChoice::Format::webVtt:
        name = QStringLiteral("WebVTT subtitles");
        break;
    }
    if (choice.content == ExportChoice::Content::translation) name += QStringLiteral(", translation");
    if (choice.content == ExportChoice::Content::both) name += QStringLiteral(", original and translation");
    return name + QStringLiteral(" (*.") + suffix(choice.format) + u')';
}

QString suffix(ExportChoice::Format format)
{
    switch (format) {
    case ExportChoice::Format::subRip:
        return QStringLiteral("srt");
    case ExportChoice::Format::webVtt:
        return QStringLiteral("vtt");
    case ExportChoice::Format::text:
        break;
    }
    // Text falls out of the switch and takes this default.
    return QStringLiteral("txt");
}

ExportChoice resolved(const QString& location, ExportChoice filter)
{
    // The suffix is lower-cased, so "Notes.SRT" counts as srt whatever filter is selected.
    const QString typed = QFileInfo(location).suffix().toLower();
    using Format = ExportChoice::Format;
    for (const Format format : {Format::text, Format::subRip, Format::webVtt}) {
        // A suffix that is unknown, or that matches the filter's own format, leaves the filter
        // unchanged.
        if (typed != suffix(format) || format == filter.format) continue;
        const bool fromText = filter.format == Format::text;
        // Leaving the text filter gives the original, because its content never holds a subtitle
        // variant. Moving between subtitle formats keeps the content, so "x.vtt" typed under a
        // SubRip both filter gives WebVTT with both.
        return {format, fromText ? ExportChoice::Content::original : filter.content};
    }
    return filter;
}

SubtitleFile subtitleFile(const QStringList& segments, const QList<std::optional<SegmentTime>>& times,
                          const std::optional<QStringList>& translations, ExportChoice choice)
{
    SubtitleFile file;
    const bool needsTranslation = choice.content != ExportChoice::Content::original;
    // Checked before the loop, so translations->at(i) below is reached only when a paired list
    // exists.
    if (needsTranslation && !translations) {
        file.refusal = QStringLiteral("the translation does not pair line for line with the "
                                      "transcript's segments, so it has no times. Save it as text "
                                      "instead.");
        return file;
    }
    QList<TimedText> timed;
    QStringList pairedLines;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // value() returns an empty optional past the end, so a times list shorter than segments
        // counts the remaining segments as untimed.
        const std::optional<SegmentTime> time = times.value(i);
        if (!time) {
            ++file.untimed;
            continue;
        }
        const bool translationOnly = choice.content == ExportChoice::Content::translation;
        // This relies on translations having one entry per segment, which pairedTranslation
        // ensures for the count it was given.
        timed.append({time->range, translationOnly ? translations->at(i) : segments[i]});
        // The translation goes into a separate list. It stays index-aligned with timed because
        // both append only for timed segments.
        if (choice.content == ExportChoice::Content::both) pairedLines.append(translations->at(i));
    }
    // Untimed segments were only counted. If every segment was untimed, no cue can be built.
    if (timed.isEmpty()) {
        file.refusal = QStringLiteral("no segment of this transcript has a time (it was made before "
                                      "times were kept). Save it as text instead.");
        return file;
    }
    const QList<SubtitleCue> cues = choice.content == ExportChoice::Content::both
        ? SubtitleCues::buildPaired(timed, pairedLines)
        : SubtitleCues::build(timed);
    // Every format other than WebVTT, text included, produces SubRip bytes.
    file.bytes = choice.format == ExportChoice::Format::webVtt ? SubtitleFormat::webVtt(cues)
                                                                : SubtitleFormat::subRip(cues);
    return file;
}

} // namespace TranscriptExport
