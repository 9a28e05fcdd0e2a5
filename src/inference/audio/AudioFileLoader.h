#pragma once

#include <string>
#include <vector>

// Decodes a whole audio file into the application's sample format: mono float32 at 16 000 Hz,
// as AudioFileDecoder reads it. For clips; long files are better read a block at a time. Throws
// AudioDecodeError with a readable message.
class AudioFileLoader {
public:
    static constexpr int sampleRate = 16000;

    static std::vector<float> load(const std::string& path);
};
