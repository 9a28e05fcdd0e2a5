/*
 * Checks how TapSampleBuffer turns incoming audio into one mono float stream. Interleaved frames
 * are averaged and per-channel buffers are mixed. take hands back the samples and empties the
 * buffer while keeping its capacity. nonZeroSeen latches once an exactly non-zero sample arrives
 * and stays set until reset.
 */
#include "app/audio/TapSampleBuffer.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::FloatEq;

TEST(TapSampleBuffer, AveragesInterleavedFramesAndCopiesMono)
{
    TapSampleBuffer buffer;
    // Two stereo frames: (0.5 + 0.1) / 2 = 0.3 and (-1.0 + 1.0) / 2 = 0.0.
    const float stereo[] = {0.5f, 0.1f, -1.0f, 1.0f};
    buffer.appendMono(stereo, 2, 2);
    const float mono[] = {0.25f, -0.75f};
    buffer.appendMono(mono, 2, 1);
    buffer.appendMono(mono, 1, 0); // a channel count of 0 means one
    EXPECT_THAT(buffer.take(),
                ElementsAre(FloatEq(0.3f), FloatEq(0.0f), FloatEq(0.25f), FloatEq(-0.75f),
                            FloatEq(0.25f)));
}

TEST(TapSampleBuffer, MixesPerChannelBuffersOverTheShortestAndPresentOnes)
{
    TapSampleBuffer buffer;
    std::vector<float> left(480, 0.4f);
    std::vector<float> right(512, 0.2f);
    // Only the 480 frames both channels have are mixed, and each is (0.4 + 0.2) / 2 = 0.3.
    buffer.appendMixed({left.data(), right.data()}, std::min(left.size(), right.size()));
    const std::vector<float> mixed = buffer.take();
    ASSERT_EQ(mixed.size(), 480u);
    EXPECT_FLOAT_EQ(mixed.front(), 0.3f);

    // A null channel is left out of the average, so the right channel alone gives 0.2 per frame;
    // with no channel present the frame is 0.0.
    buffer.appendMixed({nullptr, right.data()}, 2);
    buffer.appendMixed({nullptr, nullptr}, 1);
    EXPECT_THAT(buffer.take(), ElementsAre(FloatEq(0.2f), FloatEq(0.2f), FloatEq(0.0f)));
}

TEST(TapSampleBuffer, TakeAndResetEmptyButKeepCapacity)
{
    TapSampleBuffer buffer;
    EXPECT_TRUE(buffer.take().empty());
    // Twice the reserved capacity, so the append has to grow the store; take and reset must both
    // leave that grown capacity in place.
    std::vector<float> twoSeconds(2 * TapSampleBuffer::reservedCapacity, 0.0f);
    buffer.appendMono(twoSeconds.data(), twoSeconds.size(), 1);
    EXPECT_EQ(buffer.take().size(), twoSeconds.size());
    EXPECT_TRUE(buffer.take().empty());
    EXPECT_GE(buffer.capacity(), 2 * TapSampleBuffer::reservedCapacity);
    buffer.reset();
    EXPECT_GE(buffer.capacity(), 2 * TapSampleBuffer::reservedCapacity);
}

TEST(TapSampleBuffer, NonZeroSeenOnlyForExactNonZeroUntilReset)
{
    TapSampleBuffer buffer;
    // -0.0 compares equal to zero, so these samples must not set the flag.
    const float zeros[] = {0.0f, -0.0f, 0.0f, 0.0f};
    buffer.appendMono(zeros, 2, 2);
    buffer.take();
    EXPECT_FALSE(buffer.nonZeroSeen());

    // A value far below any audible level still counts, because the check is exact rather than a
    // threshold.
    const float tiny[] = {1e-30f};
    buffer.appendMono(tiny, 1, 1);
    buffer.take();
    EXPECT_TRUE(buffer.nonZeroSeen()) << "take must not clear it";
    buffer.reset();
    EXPECT_FALSE(buffer.nonZeroSeen());
}
