#pragma once

#include "core/subtitles/SubtitleCue.h"

#include <QByteArray>
#include <QList>

// Subtitle files in UTF-8 with plain line feeds.
namespace SubtitleFormat {

// SubRip (.srt): numbered cues, "00:01:02,345 --> 00:01:04,000".
QByteArray subRip(const QList<SubtitleCue>& cues);
// WebVTT (.vtt): the "WEBVTT" header, then cues timed "00:01:02.345 --> 00:01:04.000".
QByteArray webVtt(const QList<SubtitleCue>& cues);

} // namespace SubtitleFormat
