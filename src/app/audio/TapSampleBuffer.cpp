/*
 * Collects mono samples under one mutex. The append methods average each frame and push the
 * result, take() copies and clears, and push records whether any non-zero value went in. Capacity
 * is reserved up front and only ever grown.
 */
#include "app/audio/TapSampleBuffer.h"

TapSampleBuffer::TapSampleBuffer()
{
    samples_.reserve(reservedCapacity);
}

void TapSampleBuffer::reset()
{
    std::lock_guard guard(lock_);
    samples_.clear();
    nonZeroSeen_ = false;
}

std::vector<float> TapSampleBuffer::take()
{
    std::lock_guard guard(lock_);
    // Copies out instead of moving, so samples_ keeps its reserved capacity for the audio thread.
    std::vector<float> taken(samples_.begin(), samples_.end());
    samples_.clear();
    return taken;
}

void TapSampleBuffer::appendMono(const float* data, std::size_t frames, int channels)
{
    if (data == nullptr)
        return;
    // A channel count of 0 or less counts as 1. With 2 channels each pair is averaged, e.g. (0.2 +
    // 0.4) / 2 = 0.3.
    const std::size_t count = channels > 1 ? std::size_t(channels) : 1;
    std::lock_guard guard(lock_);
    reserve(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = data + f * count;
        if (count == 1) {
            push(frame[0]);
            continue;
        }
        float sum = 0.0f;
        for (std::size_t c = 0; c < count; ++c)
            sum += frame[c];
        push(sum / float(count));
    }
}

void TapSampleBuffer::appendMixed(const std::vector<const float*>& channels, std::size_t frames)
{
    std::lock_guard guard(lock_);
    reserve(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        // Counts the non-null buffers for each frame, e.g. two present out of three divides by 2.
        int present = 0;
        for (const float* channel : channels) {
            if (channel != nullptr) {
                sum += channel[f];
                ++present;
            }
        }
        push(present > 0 ? sum / float(present) : 0.0f);
    }
}

bool TapSampleBuffer::nonZeroSeen() const
{
    std::lock_guard guard(lock_);
    return nonZeroSeen_;
}

std::size_t TapSampleBuffer::capacity() const
{
    std::lock_guard guard(lock_);
    return samples_.capacity();
}

void TapSampleBuffer::reserve(std::size_t more)
{
    // Grows only when this append would exceed the capacity, and then to exactly the size needed.
    if (samples_.size() + more > samples_.capacity())
        samples_.reserve(samples_.size() + more);
}

void TapSampleBuffer::push(float value)
{
    // Only exact zeros count as silence; -0.0 compares equal to 0.0, so it counts as silence too.
    if (value != 0.0f)
        nonZeroSeen_ = true;
    samples_.push_back(value);
}
