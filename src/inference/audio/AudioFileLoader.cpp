#include "inference/audio/AudioFileLoader.h"

#include "inference/audio/AudioFileDecoder.h"

std::vector<float> AudioFileLoader::load(const std::string& path)
{
    static_assert(sampleRate == AudioFileDecoder::sampleRate);
    AudioFileDecoder decoder(path);
    std::vector<float> samples;
    // A minute at a time: few reallocations for long files, little slack for short ones.
    constexpr size_t block = 60 * sampleRate;
    for (std::vector<float> next = decoder.read(block); !next.empty(); next = decoder.read(block))
        samples.insert(samples.end(), next.begin(), next.end());
    return samples;
}
