#pragma once

#include "inference/common/Linear.h"

#include <memory>
#include <vector>

// Whisper's log-mel front end: short-time Fourier transform with a periodic Hann window and
// centred reflect padding, power spectrum, Slaney-normalised mel filters, log10, clamped to
// 8 below the window's maximum and scaled as (x + 4) / 4. The transforms are matrix products.
class LogMelSpectrogram {
public:
    LogMelSpectrogram(int melBins, int fftSize, int hopLength, int sampleRate, int windowSamples);

    // samples are zero-padded or trimmed to one window; the result is [melBins x frames],
    // frames = windowSamples / hopLength, bin-major.
    std::vector<float> compute(const std::vector<float>& samples) const;
    // The same over a shorter window of length samples (a multiple of hopLength, at most the
    // whole window): the first frames of the whole window's features while the audio ends
    // half a frame before it.
    std::vector<float> compute(const std::vector<float>& samples, int length) const;

    // The [melBins x (fftSize / 2 + 1)] filter matrix, row-major.
    const std::vector<float>& filters() const { return filters_; }
    int frames() const { return windowSamples_ / hopLength_; }

    static std::vector<float> slaneyFilters(int melBins, int fftSize, int sampleRate);

private:
    int melBins_;
    int fftSize_;
    int hopLength_;
    int windowSamples_;
    std::vector<float> filters_;
    std::unique_ptr<Linear> fourier_; // windowed cosine and sine rows
    std::unique_ptr<Linear> mel_;
};
