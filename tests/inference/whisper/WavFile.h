/*
 * Walks the RIFF chunks after the 12-byte header and converts the first "data" chunk that follows
 * a "fmt " chunk. That "fmt " chunk must declare PCM format 1, one channel, 16 bits and 16000 Hz;
 * other chunks are skipped.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// Reads a 16 kHz mono 16-bit PCM WAV file as samples / 32768 (the fixtures' format).
inline std::vector<float> readWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
        throw std::runtime_error(path + ": not a WAV file");
    auto u32 = [&](std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    std::size_t at = 12;
    bool formatChecked = false;
    // A "data" chunk seen before any "fmt " chunk is skipped like an unknown chunk.
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = u32(at + 4);
        if (!std::memcmp(bytes.data() + at, "fmt ", 4)) {
            std::uint16_t format, channels, bits;
            std::memcpy(&format, bytes.data() + at + 8, 2);
            std::memcpy(&channels, bytes.data() + at + 10, 2);
            std::memcpy(&bits, bytes.data() + at + 22, 2);
            if (format != 1 || channels != 1 || bits != 16 || u32(at + 12) != 16000)
                throw std::runtime_error(path + ": not 16 kHz mono 16-bit PCM");
            formatChecked = true;
        } else if (!std::memcmp(bytes.data() + at, "data", 4) && formatChecked) {
            // The declared size is capped by the bytes actually present, so a truncated file
            // yields fewer samples: a size of 1000 with 600 bytes left gives 300 samples.
            std::vector<float> samples(std::min<std::size_t>(size, bytes.size() - at - 8) / 2);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                std::int16_t value;
                std::memcpy(&value, bytes.data() + at + 8 + 2 * i, 2);
                samples[i] = float(value) / 32768.0f;
            }
            return samples;
        }
        // RIFF pads odd-sized chunks to an even length, so a size of 7 advances 8 + 7 + 1 = 16
        // bytes.
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error(path + ": no audio data");
}
