#pragma once

#include "core/speech/PreparedAudioFile.h"

#include <QString>

#include <span>
#include <vector>

// Turns an audio file into utterance segments for a speech engine. Stateless; any thread.
namespace AudioFileTranscriber {

// Decodes the whole file (slow: run it off the UI thread) and cuts it into segments.
// Fails with AudioFileError.
PreparedAudioFile prepare(const QString& path);

// The utterances a fresh segmenter finds in the samples; when it finds none, the whole list as
// one segment, so a file is never skipped for being too quiet. Empty input gives no segments.
std::vector<std::vector<float>> segments(std::span<const float> samples);

} // namespace AudioFileTranscriber
