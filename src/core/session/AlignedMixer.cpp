/*
 * Wraps AudioMixer and keeps, per channel, a count of how much audio the other channel delivered
 * while this one stayed silent. append updates the counts, and drain reads them to decide whether
 * to wait for a silent channel or hand out the other one alone.
 */
#include "core/session/AlignedMixer.h"

#include <algorithm>

void AlignedMixer::append(std::span<const float> samples, AudioMixer::Channel channel)
{
    if (samples.empty()) return;
    mixer_.append(samples, channel);
    const int self = index(channel);
    // Any delivery clears this channel's miss count, which is what lets it rejoin the sum.
    missed_[self] = 0;
    // Capped so a long run alone cannot overflow.
    missed_[1 - self] = int(std::min<size_t>(size_t(missed_[1 - self]) + samples.size(),
                                             size_t(stallLimit)));
}

std::vector<float> AlignedMixer::drain(const QList<AudioMixer::Channel>& expected, int maxFrames)
{
    if (expected.size() < 2) return mixer_.drain(expected, maxFrames);

    using Channel = AudioMixer::Channel;
    const bool systemHas = mixer_.backlog(Channel::system) > 0;
    const bool microphoneHas = mixer_.backlog(Channel::microphone) > 0;
    if (systemHas && microphoneHas) return mixer_.drain(expected, maxFrames);
    if (!systemHas && !microphoneHas) return {};

    const Channel lone = systemHas ? Channel::system : Channel::microphone;
    const Channel silent = systemHas ? Channel::microphone : Channel::system;
    // For example, with the microphone silent and 4000 system samples delivered since, drain
    // waits. From 8000 samples on, the system channel drains alone.
    if (missed_[index(silent)] < stallLimit) return {};
    return mixer_.drain({lone}, maxFrames);
}

void AlignedMixer::reset()
{
    mixer_.reset();
    missed_ = {0, 0};
}
