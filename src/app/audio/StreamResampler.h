#pragma once

#include <soxr.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

// Continuous conversion of interleaved float audio to the application's 16 kHz mono. Channels
// are averaged per frame; the resampler keeps its filter state from one chunk to the next, so
// consecutive chunks join without gaps or clicks.
class StreamResampler {
public:
    static constexpr double outputRate = 16000.0;

    // None when the rate or channel count cannot be converted.
    static std::unique_ptr<StreamResampler> create(double inputRate, int channels);
    ~StreamResampler();
    StreamResampler(const StreamResampler&) = delete;
    StreamResampler& operator=(const StreamResampler&) = delete;

    double inputRate() const { return inputRate_; }

    // Output room for a chunk of `frames` input frames: the resampled length plus a margin for
    // what the filter still holds from earlier chunks.
    std::size_t outputCapacity(std::size_t frames) const;

    // The 16 kHz samples this chunk completes (possibly none while the filter fills); none when
    // the resampler failed, and the chunk is lost.
    std::optional<std::vector<float>> process(const float* interleaved, std::size_t frames);

private:
    StreamResampler(soxr_t soxr, double inputRate, int channels);

    soxr_t soxr_;
    double inputRate_;
    int channels_;
    std::vector<float> mono_;
};
