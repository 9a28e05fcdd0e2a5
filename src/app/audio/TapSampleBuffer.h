#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

// Hand-over of mono samples from the audio thread to the capture's worker. Every operation
// holds the lock for its whole duration and never calls out; the reserved capacity is kept
// across take() and reset(), so the audio thread does not allocate in the steady state.
class TapSampleBuffer {
public:
    // Two seconds at 48 kHz.
    static constexpr std::size_t reservedCapacity = 96000;

    TapSampleBuffer();

    // Empties the list, keeping its capacity, and clears nonZeroSeen.
    void reset();
    // All samples appended since the last take or reset.
    std::vector<float> take();
    // From one interleaved buffer: each frame's channels averaged (channels 0 counts as 1).
    void appendMono(const float* data, std::size_t frames, int channels);
    // From one buffer per channel: each frame averaged over the buffers present (null entries
    // are absent channels); 0.0 when none is present.
    void appendMixed(const std::vector<const float*>& channels, std::size_t frames);
    // Whether some appended value was not exactly 0.0 since the last reset.
    bool nonZeroSeen() const;
    std::size_t capacity() const;

private:
    void reserve(std::size_t more);
    void push(float value);

    mutable std::mutex lock_;
    std::vector<float> samples_;
    bool nonZeroSeen_ = false;
};
