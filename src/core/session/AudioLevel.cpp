#include "core/session/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace AudioLevel {

float meter(std::span<const float> samples)
{
    double sumOfSquares = 0;
    for (float sample : samples) sumOfSquares += double(sample) * double(sample);
    const double rms = samples.empty() ? 0 : std::sqrt(sumOfSquares / double(samples.size()));
    // Written so that a non-finite block (NaN) reads as silence instead of poisoning the meter.
    const double floored = rms >= 1e-7 ? rms : 1e-7;
    const double decibels = 20 * std::log10(floored);
    return float(std::clamp((decibels + 60) / 60, 0.0, 1.0));
}

} // namespace AudioLevel
