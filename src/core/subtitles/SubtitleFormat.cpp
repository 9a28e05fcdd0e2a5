/*
 * Serialises cues as SubRip or WebVTT. Each line is trimmed and blank lines are dropped. A cue
 * left with no text is skipped entirely, so SubRip numbers stay consecutive.
 */
#include "core/subtitles/SubtitleFormat.h"

#include <cmath>

namespace SubtitleFormat {

namespace {

QByteArray timestamp(double seconds, char decimalSeparator)
{
    // Negative times clamp to zero, and rounding happens once, in milliseconds. For example,
    // 3725.4567 s becomes 3725457 ms, written 01:02:05,457. Hours are padded to two digits but not
    // capped, so 100 hours prints three digits.
    const qint64 milliseconds = std::llround(std::max(seconds, 0.0) * 1000);
    return QByteArray::number(milliseconds / 3'600'000).rightJustified(2, '0') + ':'
        + QByteArray::number(milliseconds / 60'000 % 60).rightJustified(2, '0') + ':'
        + QByteArray::number(milliseconds / 1000 % 60).rightJustified(2, '0') + decimalSeparator
        + QByteArray::number(milliseconds % 1000).rightJustified(3, '0');
}

// Blank lines end a cue in both formats, so the text never carries one.
QByteArray body(const SubtitleCue& cue)
{
    QByteArray text;
    for (const QString& line : cue.lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) text += trimmed.toUtf8() + '\n';
    }
    return text;
}

} // namespace

QByteArray subRip(const QList<SubtitleCue>& cues)
{
    QByteArray out;
    int number = 0;
    for (const SubtitleCue& cue : cues) {
        const QByteArray text = body(cue);
        if (text.isEmpty()) continue;
        // The text already ends in a line feed; the extra one leaves the blank line that separates
        // cues.
        out += QByteArray::number(++number) + '\n' + timestamp(cue.time.start, ',') + " --> "
            + timestamp(cue.time.end, ',') + '\n' + text + '\n';
    }
    return out;
}

QByteArray webVtt(const QList<SubtitleCue>& cues)
{
    // The header is followed by a blank line before the first cue.
    QByteArray out = "WEBVTT\n\n";
    for (const SubtitleCue& cue : cues) {
        QByteArray text = body(cue);
        if (text.isEmpty()) continue;
        // "-->" would read as a timing line.
        text.replace("-->", "->");
        out += timestamp(cue.time.start, '.') + " --> " + timestamp(cue.time.end, '.') + '\n' + text + '\n';
    }
    return out;
}

} // namespace SubtitleFormat
