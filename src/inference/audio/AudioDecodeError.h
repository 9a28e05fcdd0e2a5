#pragma once

#include <stdexcept>
#include <string>

// An audio file that could not be opened or decoded; what() is a readable sentence.
class AudioDecodeError : public std::runtime_error {
public:
    explicit AudioDecodeError(const std::string& message) : std::runtime_error(message) {}

    // FFmpeg's own words for one of its error codes.
    static std::string describe(int ffmpegCode);
};
