/*
 * Turns audio samples into Whisper's log-mel features. The constructor builds two fixed float32
 * matrices once: a DFT matrix with the Hann window folded in, and the Slaney mel filter bank.
 * compute() copies the padded audio into one row per frame and multiplies those rows by the DFT
 * matrix to get pairs of real and imaginary parts. It squares each pair into power and multiplies
 * the power by the filters. Finally it takes log10, clamps the values and transposes them to
 * bin-major order.
 */
#include "inference/whisper/LogMelSpectrogram.h"

#include "inference/common/Parallel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

// Slaney's mel scale: linear below 1 kHz, logarithmic above.
constexpr double linearStep = 200.0 / 3.0;
// Above 1000 Hz, which is 15 mel, the scale becomes logarithmic. Frequency grows by a factor of
// 6.4 for every 27 mel.
constexpr double logStart = 1000.0;
const double logStep = std::log(6.4) / 27.0;

// Examples: 500 Hz gives 7.5 mel, 1000 Hz gives 15 mel and 6400 Hz gives 15 + 27 = 42 mel.
double hertzToMel(double hertz)
{
    return hertz >= logStart ? logStart / linearStep + std::log(hertz / logStart) / logStep
                             : hertz / linearStep;
}

// The inverse of hertzToMel, with the same boundary at 15 mel.
double melToHertz(double mel)
{
    return mel >= logStart / linearStep ? logStart * std::exp(logStep * (mel - logStart / linearStep))
                                        : mel * linearStep;
}

} // namespace

// Places melBins + 2 edges evenly on the mel scale from 0 to Nyquist. Filter m is a triangle that
// rises from edge m to edge m+1 and falls to edge m+2. It is scaled by 2 / (width in Hz), so every
// triangle has the same area.
std::vector<float> LogMelSpectrogram::slaneyFilters(int melBins, int fftSize, int sampleRate)
{
    const int bins = fftSize / 2 + 1;
    const double nyquist = sampleRate / 2.0;
    std::vector<double> edges(std::size_t(melBins) + 2);
    const double top = hertzToMel(nyquist);
    for (std::size_t i = 0; i < edges.size(); ++i)
        edges[i] = melToHertz(top * double(i) / double(melBins + 1));
    std::vector<float> filters(std::size_t(melBins) * std::size_t(bins));
    for (int m = 0; m < melBins; ++m) {
        const double norm = 2.0 / (edges[std::size_t(m) + 2] - edges[std::size_t(m)]);
        for (int k = 0; k < bins; ++k) {
            // The frequency of bin k. With sampleRate 16000 and fftSize 400 there are 201 bins 40
            // Hz apart, so bin 5 lies at 200 Hz.
            const double frequency = nyquist * double(k) / double(bins - 1);
            const double rising = (frequency - edges[std::size_t(m)]) / (edges[std::size_t(m) + 1] - edges[std::size_t(m)]);
            const double falling = (edges[std::size_t(m) + 2] - frequency) / (edges[std::size_t(m) + 2] - edges[std::size_t(m) + 1]);
            // Outside the triangle one of the two slopes is negative, and clamping it to 0 leaves
            // the filter empty there.
            filters[std::size_t(m) * std::size_t(bins) + std::size_t(k)] =
                float(std::max(0.0, std::min(rising, falling)) * norm);
        }
    }
    return filters;
}

LogMelSpectrogram::LogMelSpectrogram(int melBins, int fftSize, int hopLength, int sampleRate,
                                     int windowSamples)
    : melBins_(melBins), fftSize_(fftSize), hopLength_(hopLength), windowSamples_(windowSamples),
      filters_(slaneyFilters(melBins, fftSize, sampleRate))
{
    const int bins = fftSize / 2 + 1;
    // Rows 2k and 2k+1: Hann-windowed cosine and sine of frequency bin k.
    std::vector<float> fourier(std::size_t(2 * bins) * std::size_t(fftSize));
    for (int k = 0; k < bins; ++k)
        for (int n = 0; n < fftSize; ++n) {
            // This is a periodic Hann window: it divides by fftSize, not by fftSize - 1.
            const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / fftSize);
            // k * n is reduced modulo fftSize in 64-bit arithmetic before scaling. That keeps the
            // angle under one full turn, so cos and sin lose no precision on large products.
            const double angle = 2.0 * M_PI * double((std::int64_t(k) * n) % fftSize) / fftSize;
            fourier[std::size_t(2 * k) * fftSize + n] = float(hann * std::cos(angle));
            // The negated sine row gives the imaginary part of the transform, which uses e^(-i
            // angle).
            fourier[std::size_t(2 * k + 1) * fftSize + n] = float(-hann * std::sin(angle));
        }
    // Both products run in float32 and are sized for frames() rows, the frame count of the whole
    // window.
    const Linear::Options exact{DataType::float32, frames(), Linear::Layout::packed};
    fourier_ = std::make_unique<Linear>(fourier, std::vector<float>(), 2 * bins, fftSize, exact);
    mel_ = std::make_unique<Linear>(filters_, std::vector<float>(), melBins, bins, exact);
}

std::vector<float> LogMelSpectrogram::compute(const std::vector<float>& samples) const
{
    return compute(samples, windowSamples_);
}

std::vector<float> LogMelSpectrogram::compute(const std::vector<float>& samples, int length) const
{
    // For example, with hop 160 a length of 480000 is accepted, while 480001, 0, or anything
    // longer than the window throws.
    if (length <= 0 || length > windowSamples_ || length % hopLength_ != 0)
        throw std::invalid_argument("LogMelSpectrogram: a window of " + std::to_string(length) +
                                    " samples is not whole frames within the model's window");
    const int half = fftSize_ / 2;
    const int bins = half + 1;
    // Samples beyond length are dropped, and a shorter input leaves zeros after its end.
    const std::int64_t count = std::min<std::int64_t>(std::int64_t(samples.size()), length);
    // Centred frames: reflect-pad half a frame on each side of the zero-padded window.
    std::vector<float> padded(std::size_t(length + 2 * half), 0.0f);
    std::copy(samples.begin(), samples.begin() + count, padded.begin() + half);
    // Reflects about the first and last sample of the window without repeating them:
    // padded[half-1] takes padded[half+1]. For short audio the tail reflection copies zeros.
    for (int i = 1; i <= half; ++i) {
        padded[std::size_t(half - i)] = padded[std::size_t(half + i)];
        padded[std::size_t(half + length - 1 + i)] = padded[std::size_t(half + length - 1 - i)];
    }
    // Frame t starts at t * hopLength in the padded buffer. For example, 480000 / 160 gives 3000
    // frames, where a full centred transform would give 3001.
    const std::int64_t frameCount = length / hopLength_; // the last centred frame is dropped

    std::vector<float> frameRows(std::size_t(frameCount) * std::size_t(fftSize_));
    Parallel::forRange(frameCount, 64, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t t = begin; t < end; ++t)
            std::copy_n(padded.begin() + t * hopLength_, fftSize_, frameRows.begin() + t * fftSize_);
    });
    const MatrixView framesView = MatrixView::of(frameRows.data(), frameCount, fftSize_);
    std::vector<float> spectrum(std::size_t(frameCount) * std::size_t(2 * bins));
    fourier_->forward(framesView, MatrixView::of(spectrum.data(), frameCount, 2 * bins));
    std::vector<float> power(std::size_t(frameCount) * std::size_t(bins));
    Parallel::forRange(frameCount, 64, [&](std::int64_t begin, std::int64_t end) {
        // Each frame holds bins interleaved real and imaginary pairs, so i runs over whole frames
        // from begin to end, and the power is re² + im².
        for (std::int64_t i = begin * bins; i < end * bins; ++i)
            power[std::size_t(i)] = spectrum[std::size_t(2 * i)] * spectrum[std::size_t(2 * i)] +
                                    spectrum[std::size_t(2 * i + 1)] * spectrum[std::size_t(2 * i + 1)];
    });
    std::vector<float> mel(std::size_t(frameCount) * std::size_t(melBins_));
    mel_->forward(MatrixView::of(power.data(), frameCount, bins),
                  MatrixView::of(mel.data(), frameCount, melBins_));

    float largest = -INFINITY;
    for (float& value : mel) {
        // The floor 1e-10 becomes -10 after log10, so a silent bin never takes the log of zero.
        value = std::log10(std::max(value, 1e-10f));
        largest = std::max(largest, value);
    }
    std::vector<float> features(mel.size());
    // The result is transposed to [melBins x frames]. Each value is clamped to largest - 8 and
    // then mapped by (x + 4) / 4; for example, a maximum of 1 gives a floor of -7, which becomes
    // -0.75.
    for (std::int64_t t = 0; t < frameCount; ++t)
        for (int m = 0; m < melBins_; ++m)
            features[std::size_t(m) * std::size_t(frameCount) + std::size_t(t)] =
                (std::max(mel[std::size_t(t) * std::size_t(melBins_) + std::size_t(m)], largest - 8.0f) + 4.0f) / 4.0f;
    return features;
}
