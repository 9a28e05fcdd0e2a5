#pragma once

#include "core/subtitles/SubtitleCue.h"
#include "core/subtitles/TimedText.h"

#include <QList>

#include <optional>

// Cuts segments into cues the way players and viewers expect them: at most two lines of at
// most 42 characters, a long segment split at punctuation or else between words (between
// characters for text without spaces), its time shared in proportion to characters with at
// least a second per cue where the segment is long enough, and no cue overlapping the next.
namespace SubtitleCues {

constexpr int maximumLineLength = 42;
constexpr int maximumLines = 2;
constexpr double minimumCueSeconds = 1.0;

QList<SubtitleCue> build(const QList<TimedText>& segments);

// Cues for a segment and its translation shown together: the original on the first line, the
// translation on the second, each line at most maximumLineLength characters. A segment whose
// texts do not fit one cue is split into several, both texts cut into the same number of lines
// as even as the words allow. translations holds one text per segment.
QList<SubtitleCue> buildPaired(const QList<TimedText>& segments, const QStringList& translations);

// A cue's text in at most maximumLines lines of at most maximumLineLength characters, the
// lines as even as the words allow; nothing when it cannot fit.
std::optional<QStringList> wrap(const QString& text);

} // namespace SubtitleCues
