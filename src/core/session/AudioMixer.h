#pragma once

#include <QList>

#include <map>
#include <span>
#include <vector>

// Buffers the blocks each capture channel delivers and hands out mono blocks: one channel as it
// is, or two channels summed and clipped. Mono float samples at 16 kHz throughout.
class AudioMixer {
public:
    enum class Channel { system, microphone };

    // No channel ever buffers more than 2 s; older samples are dropped first.
    static constexpr int maximumBacklog = 32000;

    void append(std::span<const float> samples, Channel channel);
    // Removes and returns up to maxFrames samples of the expected channels that hold samples;
    // empty when there is nothing to hand out.
    std::vector<float> drain(const QList<Channel>& expected, int maxFrames);
    int backlog(Channel channel) const;
    void reset();

private:
    std::map<Channel, std::vector<float>> pending_;
};
