#pragma once

#include <span>
#include <vector>

// Converts a whole block of mono float samples from one rate to another in one pass.
class SampleRateConverter {
public:
    // Throws AudioDecodeError when the rates are not usable or the conversion fails.
    static std::vector<float> convert(std::span<const float> samples, int fromRate, int toRate);
};
