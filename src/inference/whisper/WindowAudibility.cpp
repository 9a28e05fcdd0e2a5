#include "inference/whisper/WindowAudibility.h"

#include <algorithm>
#include <cmath>

namespace WindowAudibility {

bool audible(std::span<const float> samples, int sampleRate)
{
    const std::size_t frame = std::max<std::size_t>(1, std::size_t(frameSeconds * sampleRate));
    // Mean square of a full-scale sine is 0.5; the threshold is taken against full scale 1.0.
    const double threshold = std::pow(10.0, thresholdDecibels / 10.0);
    for (std::size_t start = 0; start < samples.size(); start += frame) {
        const std::size_t end = std::min(samples.size(), start + frame);
        double sumOfSquares = 0;
        // Non-finite samples count as silence.
        for (std::size_t i = start; i < end; ++i)
            if (std::isfinite(samples[i])) sumOfSquares += double(samples[i]) * double(samples[i]);
        if (sumOfSquares / double(end - start) >= threshold) return true;
    }
    return false;
}

} // namespace WindowAudibility
