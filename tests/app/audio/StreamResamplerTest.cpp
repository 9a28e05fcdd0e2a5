#include "app/audio/StreamResampler.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

namespace {

std::vector<float> sine(double frequency, double rate, std::size_t frames, int channels,
                        std::size_t offset = 0)
{
    std::vector<float> out(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out[f * channels + c] = float(
                0.5 * std::sin(2 * std::numbers::pi * frequency * double(f + offset) / rate));
    return out;
}

} // namespace

TEST(StreamResampler, RefusesRatesItCannotConvert)
{
    EXPECT_EQ(StreamResampler::create(0.0, 1), nullptr);
    EXPECT_EQ(StreamResampler::create(1.0, 1), nullptr);
    EXPECT_EQ(StreamResampler::create(48000.0, 0), nullptr);
}

TEST(StreamResampler, EightyMillisecondChunkAt48kHz)
{
    auto resampler = StreamResampler::create(48000.0, 1);
    ASSERT_NE(resampler, nullptr);
    EXPECT_EQ(resampler->outputCapacity(3840), 1344u);
    EXPECT_EQ(resampler->outputCapacity(4096), 1429u);
    std::size_t total = 0;
    for (int chunk = 0; chunk < 25; ++chunk) {
        const auto input = sine(440, 48000, 3840, 1, chunk * 3840);
        const auto output = resampler->process(input.data(), 3840);
        ASSERT_TRUE(output.has_value());
        total += output->size();
    }
    // Two seconds in; only the filter's short delay is still held back.
    EXPECT_NEAR(double(total), 32000.0, 200.0);
}

// Chunked conversion must join seamlessly: a stereo 44.1 kHz tone fed in uneven chunks comes
// out as the same 16 kHz mono tone, sample for sample, as when fed in one piece.
TEST(StreamResampler, ChunksJoinLikeOneStreamAndChannelsAreAveraged)
{
    const std::size_t frames = 44100;
    auto stereo = sine(1000, 44100, frames, 2);
    for (std::size_t f = 0; f < frames; ++f)
        stereo[2 * f + 1] = 0.5f * stereo[2 * f]; // right at half the level

    auto whole = StreamResampler::create(44100.0, 2);
    auto chunked = StreamResampler::create(44100.0, 2);
    const auto reference = *whole->process(stereo.data(), frames);
    std::vector<float> joined;
    std::size_t at = 0;
    for (std::size_t size : {1u, 4096u, 333u, 4096u, 10000u}) {
        const auto part = chunked->process(stereo.data() + 2 * at, size);
        ASSERT_TRUE(part.has_value());
        joined.insert(joined.end(), part->begin(), part->end());
        at += size;
    }
    const auto rest = *chunked->process(stereo.data() + 2 * at, frames - at);
    joined.insert(joined.end(), rest.begin(), rest.end());

    ASSERT_EQ(joined.size(), reference.size());
    for (std::size_t i = 0; i < joined.size(); ++i)
        ASSERT_NEAR(joined[i], reference[i], 1e-5) << i;

    // Mono average of 0.5 and 0.25 amplitude channels: a 0.375 amplitude tone.
    float peak = 0.0f;
    for (std::size_t i = joined.size() / 2; i < joined.size(); ++i)
        peak = std::max(peak, std::abs(joined[i]));
    EXPECT_NEAR(peak, 0.375f, 0.01f);
}
