/*
 * Keeps one growing sample buffer per channel in pending_. append adds samples at the tail and
 * drops the oldest so no buffer exceeds maximumBacklog. drain removes the same count from the head
 * of each expected channel that holds samples, and sums two channels clipped to [-1, 1]. An
 * expected channel with nothing buffered is passed over, so the other one is handed out alone.
 * backlog reports how many samples a channel holds, and reset drops everything.
 */
#include "core/session/AudioMixer.h"

#include <algorithm>

void AudioMixer::append(std::span<const float> samples, Channel channel)
{
    if (samples.empty()) return;
    std::vector<float>& buffer = pending_[channel];
    // A block of at least maximumBacklog samples replaces the whole buffer with its last 32000
    // samples: 40000 in keeps samples 8000 to 39999.
    if (samples.size() >= size_t(maximumBacklog)) {
        buffer.assign(samples.end() - maximumBacklog, samples.end());
        return;
    }
    buffer.insert(buffer.end(), samples.begin(), samples.end());
    if (buffer.size() > size_t(maximumBacklog)) {
        buffer.erase(buffer.begin(), buffer.end() - maximumBacklog);
    }
}

std::vector<float> AudioMixer::drain(const QList<Channel>& expected, int maxFrames)
{
    if (maxFrames < 1) return {};
    std::vector<std::vector<float>*> active;
    for (Channel channel : {Channel::system, Channel::microphone}) {
        if (!expected.contains(channel)) continue;
        const auto entry = pending_.find(channel);
        if (entry != pending_.end() && !entry->second.empty()) active.push_back(&entry->second);
    }
    if (active.empty()) return {};

    size_t n = size_t(maxFrames);
    // n is the smallest of maxFrames and each active buffer's size, so summed channels stay
    // aligned: asking for 1600 with 900 and 500 buffered takes 500 from each.
    for (const std::vector<float>* buffer : active) n = std::min(n, buffer->size());

    std::vector<float> output(active.front()->begin(), active.front()->begin() + n);
    if (active.size() == 2) {
        const std::vector<float>& other = *active[1];
        for (size_t i = 0; i < n; ++i) output[i] = std::clamp(output[i] + other[i], -1.0f, 1.0f);
    }
    for (std::vector<float>* buffer : active) buffer->erase(buffer->begin(), buffer->begin() + n);
    return output;
}

int AudioMixer::backlog(Channel channel) const
{
    const auto entry = pending_.find(channel);
    return entry == pending_.end() ? 0 : int(entry->second.size());
}

void AudioMixer::reset()
{
    pending_.clear();
}
