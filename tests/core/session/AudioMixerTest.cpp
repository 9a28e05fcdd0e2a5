/*
 * Tests AudioMixer, which buffers float samples per channel and drains up to a requested number of
 * them. It sums the expected channels over the length of the shorter pending buffer, clips the sum
 * to -1..1 and leaves any remainder queued. An expected channel with nothing pending is left out,
 * so a lone channel passes through unclipped. Each backlog is capped at maximumBacklog samples by
 * dropping the oldest. AudioLevel::meter maps a block's RMS level onto a 60 dB scale from 0 to 1.
 */
#include "core/session/AudioLevel.h"
#include "core/session/AudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

namespace {

using Channel = AudioMixer::Channel;
const QList<Channel> bothChannels{Channel::system, Channel::microphone};

// Fills count consecutive values from start, so each sample's value shows its original position
// after trimming.
std::vector<float> ramp(int count, float start = 0)
{
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), start);
    return samples;
}

} // namespace

TEST(AudioMixer, SingleChannelDrainsInBlocksUnclipped)
{
    AudioMixer mixer;
    std::vector<float> loud(10000, 1.5f);
    loud[9999] = -3.0f;
    mixer.append(loud, Channel::system);
    // A drain of zero samples returns nothing and keeps the whole backlog.
    EXPECT_TRUE(mixer.drain(bothChannels, 0).empty());
    EXPECT_EQ(mixer.backlog(Channel::system), 10000);

    // 10000 samples drain as 4096 + 4096 + 1808; the 1.5 values survive because a single channel
    // is not clipped.
    EXPECT_EQ(mixer.drain(bothChannels, 4096), std::vector<float>(4096, 1.5f));
    EXPECT_EQ(mixer.drain(bothChannels, 4096).size(), 4096u);
    const std::vector<float> last = mixer.drain(bothChannels, 4096);
    ASSERT_EQ(last.size(), 1808u);
    EXPECT_EQ(last.back(), -3.0f);
    EXPECT_TRUE(mixer.drain(bothChannels, 4096).empty());
}

TEST(AudioMixer, TwoChannelsSumAndClipOverTheShorterBuffer)
{
    AudioMixer mixer;
    mixer.append(std::vector<float>(3000, 0.75f), Channel::system);
    std::vector<float> mic(5000, 0.5f);
    mic[1] = -2.0f;
    mic[2] = 0.1f;
    mic[4999] = 0.25f;
    mixer.append(mic, Channel::microphone);

    const std::vector<float> mixed = mixer.drain(bothChannels, 4096);
    ASSERT_EQ(mixed.size(), 3000u);
    // 0.75 + 0.5 = 1.25 clips to 1, 0.75 - 2 = -1.25 clips to -1, and 0.75 + 0.1 stays at 0.85.
    EXPECT_EQ(mixed[0], 1.0f);
    EXPECT_EQ(mixed[1], -1.0f);
    EXPECT_FLOAT_EQ(mixed[2], 0.85f);
    EXPECT_EQ(mixer.backlog(Channel::system), 0);
    EXPECT_EQ(mixer.backlog(Channel::microphone), 2000);

    // Once system audio is used up, the 2000 leftover microphone samples pass on alone, unchanged.
    const std::vector<float> rest = mixer.drain(bothChannels, 4096);
    ASSERT_EQ(rest.size(), 2000u);
    EXPECT_EQ(rest.front(), 0.5f);
    EXPECT_EQ(rest.back(), 0.25f);
}

TEST(AudioMixer, OnlyExpectedChannelsAreDrained)
{
    AudioMixer mixer;
    mixer.append(ramp(100), Channel::microphone);
    // Appending an empty block leaves the backlog at zero.
    mixer.append(std::vector<float>{}, Channel::system);
    EXPECT_EQ(mixer.backlog(Channel::system), 0);
    // Draining only system audio ignores the queued microphone samples.
    EXPECT_TRUE(mixer.drain({Channel::system}, 4096).empty());
    EXPECT_EQ(mixer.backlog(Channel::microphone), 100);
    EXPECT_EQ(mixer.drain(bothChannels, 4096), ramp(100));

    mixer.append(ramp(10), Channel::system);
    mixer.reset();
    EXPECT_EQ(mixer.backlog(Channel::system), 0);
    EXPECT_TRUE(mixer.drain(bothChannels, 4096).empty());
}

TEST(AudioMixer, BacklogKeepsTheNewestTwoSeconds)
{
    AudioMixer mixer;
    mixer.append(ramp(40000), Channel::system);
    EXPECT_EQ(mixer.backlog(Channel::system), AudioMixer::maximumBacklog);
    // Of 40000 samples only the newest 32000 remain, so the first value left is 40000 - 32000 =
    // 8000.
    EXPECT_EQ(mixer.drain(bothChannels, 1).front(), 8000.0f);

    // Growing past the limit block by block drops from the front too.
    AudioMixer growing;
    // Ten blocks of 4000 total 40000, trimmed to the same 32000 once appended.
    for (int block = 0; block < 10; ++block) growing.append(ramp(4000, block * 4000.0f), Channel::microphone);
    EXPECT_EQ(growing.backlog(Channel::microphone), 32000);
    EXPECT_EQ(growing.drain(bothChannels, 1).front(), 8000.0f);
}

TEST(AudioLevel, MeterIsLinearInDecibels)
{
    // Both an empty block and an all-zero block read 0.
    EXPECT_EQ(AudioLevel::meter({}), 0.0f);
    EXPECT_EQ(AudioLevel::meter(std::vector<float>(1600, 0.0f)), 0.0f);

    std::vector<float> square(1600);
    for (size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 1.0f : -1.0f;
    // A full-scale square wave has RMS 1, which is 0 dBFS and the top of the scale.
    EXPECT_FLOAT_EQ(AudioLevel::meter(square), 1.0f);

    std::vector<float> sine(16000);
    for (size_t i = 0; i < sine.size(); ++i) {
        sine[i] = 0.1f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / 16000));
    }
    // RMS 0.0707 is -23 dBFS: (60 - 23.01) / 60.
    EXPECT_NEAR(AudioLevel::meter(sine), 0.6165, 0.001);
    // -30 dBFS sits half way; anything louder than full scale stays at 1.
    EXPECT_NEAR(AudioLevel::meter(std::vector<float>(100, 0.0316228f)), 0.5, 1e-4);
    EXPECT_EQ(AudioLevel::meter(std::vector<float>(100, 4.0f)), 1.0f);

    // Non-finite samples count as silence instead of taking the meter out of its range.
    std::vector<float> damaged(100, 0.5f);
    std::vector<float> zeroed = damaged;
    damaged[3] = std::numeric_limits<float>::quiet_NaN();
    damaged[4] = std::numeric_limits<float>::infinity();
    zeroed[3] = zeroed[4] = 0.0f;
    // NaN and infinity are treated as zero before the RMS is taken, so the damaged block reads the
    // same as the zeroed one.
    EXPECT_FLOAT_EQ(AudioLevel::meter(damaged), AudioLevel::meter(zeroed));
}
