#include "core/session/AlignedMixer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Channel = AudioMixer::Channel;
const QList<Channel> both{Channel::system, Channel::microphone};

std::vector<float> filled(size_t count, float value)
{
    return std::vector<float>(count, value);
}

// Everything ready now, in blocks of at most 4096, as the controller drains.
std::vector<float> drainAll(AlignedMixer& mixer, const QList<Channel>& expected)
{
    std::vector<float> out;
    for (;;) {
        std::vector<float> block = mixer.drain(expected, 4096);
        if (block.empty()) return out;
        EXPECT_LE(block.size(), 4096u);
        out.insert(out.end(), block.begin(), block.end());
    }
}

} // namespace

TEST(AlignedMixer, BothChannelsAreSummedOverTheSameStretchOfTime)
{
    AlignedMixer mixer;
    // The two captures deliver on their own cadences (80 ms and about 93 ms blocks).
    mixer.append(filled(1280, 0.25f), Channel::system);
    EXPECT_TRUE(drainAll(mixer, both).empty()) << "system alone must wait for the microphone";
    mixer.append(filled(1486, 0.5f), Channel::microphone);
    std::vector<float> out = drainAll(mixer, both);
    ASSERT_EQ(out.size(), 1280u);
    for (float v : out) ASSERT_FLOAT_EQ(v, 0.75f);
    EXPECT_EQ(mixer.backlog(Channel::microphone), 206);

    mixer.append(filled(1280, 0.125f), Channel::system);
    out = drainAll(mixer, both);
    ASSERT_EQ(out.size(), 206u);
    EXPECT_FLOAT_EQ(out.front(), 0.625f);
    EXPECT_EQ(mixer.backlog(Channel::system), 1280 - 206);
}

TEST(AlignedMixer, ChannelThatStopsDeliveringIsPassedOverAfterHalfASecond)
{
    AlignedMixer mixer;
    // The microphone never delivers (it failed to start): system audio waits 0.5 s at most.
    size_t handedOut = 0;
    int deliveries = 0;
    while (handedOut == 0 && deliveries < 100) {
        mixer.append(filled(1280, 0.25f), Channel::system);
        ++deliveries;
        handedOut = drainAll(mixer, both).size();
    }
    EXPECT_EQ(deliveries, 7); // 7 x 1280 is the first total of at least 8000
    EXPECT_EQ(handedOut, 7u * 1280u);
    // From then on it flows at once, block by block.
    mixer.append(filled(1280, 0.25f), Channel::system);
    EXPECT_EQ(drainAll(mixer, both).size(), 1280u);

    // The microphone comes back: it rejoins the sum and system audio waits for it again.
    mixer.append(filled(500, 0.5f), Channel::microphone);
    EXPECT_TRUE(drainAll(mixer, both).empty());
    mixer.append(filled(1280, 0.25f), Channel::system);
    std::vector<float> out = drainAll(mixer, both);
    ASSERT_EQ(out.size(), 500u);
    EXPECT_FLOAT_EQ(out.front(), 0.75f);
}

TEST(AlignedMixer, SilentSystemAudioDoesNotHoldTheMicrophoneBack)
{
    AlignedMixer mixer;
    mixer.append(filled(8000, 0.5f), Channel::microphone);
    EXPECT_EQ(drainAll(mixer, both).size(), 8000u);
}

TEST(AlignedMixer, SingleChannelSourcesPassAtOnceAndOtherChannelsWait)
{
    AlignedMixer mixer;
    mixer.append(filled(100, 0.5f), Channel::system);
    mixer.append(filled(300, 0.25f), Channel::microphone);
    EXPECT_EQ(drainAll(mixer, {Channel::microphone}).size(), 300u);
    EXPECT_EQ(mixer.backlog(Channel::system), 100);
    EXPECT_EQ(drainAll(mixer, {Channel::system}).size(), 100u);

    mixer.append(filled(100, 0.5f), Channel::system);
    mixer.reset();
    EXPECT_EQ(mixer.backlog(Channel::system), 0);
    // Reset also forgets how long a channel has been silent.
    mixer.append(filled(1000, 0.5f), Channel::system);
    EXPECT_TRUE(drainAll(mixer, both).empty());
}
