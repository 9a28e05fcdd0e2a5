#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Reads an audio file (any container and codec FFmpeg reads: WAV, MP3, M4A/AAC, AIFF, CAF,
// FLAC, ...) as a stream of mono float32 samples at 16 000 Hz, a block at a time, so a long file
// is never held whole. Output stops where the container says the audio ends (with a little
// slack for estimates) and a file that goes on past a day is refused. Throws AudioDecodeError
// with a readable message.
class AudioFileDecoder {
public:
    static constexpr int sampleRate = 16000;
    static constexpr double maximumSeconds = 24 * 3600;

    explicit AudioFileDecoder(const std::string& path);
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    // The next samples, count of them unless the audio ends first; empty once it has ended.
    std::vector<float> read(std::size_t count);

private:
    struct State;

    // Decodes the next packet into the pending samples; at the end, drains the codec.
    void decodeMore();
    void drainFrames();
    void finish();

    std::unique_ptr<State> state_;
};
