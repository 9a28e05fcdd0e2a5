#pragma once

#include "core/session/AudioMixer.h"

#include <QList>

#include <array>
#include <span>
#include <vector>

// The mixer as a live session uses it: two captures that deliver on their own clocks are summed
// over the same stretch of time instead of one after the other.
//
// The rule: while both expected channels hold samples, only their overlap (the shorter backlog)
// is handed out, summed. When one expected channel holds nothing, the other waits for it, but only
// until the silent channel has missed half a second of the other's audio since its last delivery
// (a microphone that failed to start, a stream that stopped); from then on the other channel is
// handed out alone until the silent one delivers again, which rejoins the sum. With a single
// expected channel, samples pass as they come. Waiting never exceeds half a second, well within
// the mixer's 2 s backlog.
class AlignedMixer {
public:
    // 0.5 s at 16 kHz.
    static constexpr int stallLimit = 8000;

    void append(std::span<const float> samples, AudioMixer::Channel channel);
    // Up to maxFrames samples by the rule above; empty when nothing is ready to hand out.
    std::vector<float> drain(const QList<AudioMixer::Channel>& expected, int maxFrames);
    // Up to maxFrames of what is still held, without waiting for a silent channel: the overlap
    // summed, then the longer channel alone. For the end of a capture, when nothing more comes.
    std::vector<float> drainHeld(const QList<AudioMixer::Channel>& expected, int maxFrames)
    {
        return mixer_.drain(expected, maxFrames);
    }
    int backlog(AudioMixer::Channel channel) const { return mixer_.backlog(channel); }
    void reset();

private:
    static int index(AudioMixer::Channel channel)
    {
        return channel == AudioMixer::Channel::system ? 0 : 1;
    }

    AudioMixer mixer_;
    // Per channel: samples the other channel delivered since this one last delivered.
    std::array<int, 2> missed_{0, 0};
};
