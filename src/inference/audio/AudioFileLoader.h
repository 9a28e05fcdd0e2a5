#pragma once

#include <string>
#include <vector>

// Decodes a whole audio file (any container and codec FFmpeg reads: WAV, MP3, M4A/AAC, AIFF,
// CAF, FLAC, ...) into the application's sample format: mono float32 at 16 000 Hz. Every
// channel contributes: the channels are averaged, so a stereo file with identical channels
// keeps its level. Every sample is finite and within -1..1. Throws AudioDecodeError with a
// readable message.
class AudioFileLoader {
public:
    static constexpr int sampleRate = 16000;

    static std::vector<float> load(const std::string& path);
};
