#include "core/session/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace AudioLevel {

float meter(std::span<const float> samples)
{
    // Non-finite samples count as silence, as in the segmenter's level.
    double sumOfSquares = 0;
    for (float sample : samples) {
        if (std::isfinite(sample)) sumOfSquares += double(sample) * double(sample);
    }
    const double rms = samples.empty() ? 0 : std::sqrt(sumOfSquares / double(samples.size()));
    const double decibels = 20 * std::log10(std::max(rms, 1e-7));
    return float(std::clamp((decibels + 60) / 60, 0.0, 1.0));
}

} // namespace AudioLevel
