/*
 * Checks a captured signal against the reference clip. firstAbove and lastAbove find the onset and
 * end of sound above a magnitude. correlationAt scores one shift of the reference against the
 * signal. align starts from the shift that lines up the two onsets and keeps the best-scoring
 * shift nearby. rms measures level over a span.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

// Comparisons of a captured signal with the clip that was played.
namespace SignalCompare {

inline std::optional<std::size_t> firstAbove(const std::vector<float>& x, float threshold)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::abs(x[i]) > threshold)
            return i;
    return std::nullopt;
}

inline std::optional<std::size_t> lastAbove(const std::vector<float>& x, float threshold)
{
    // Counting down from size and reading i - 1 lets an empty vector end the loop without wrapping
    // the index.
    for (std::size_t i = x.size(); i > 0; --i)
        if (std::abs(x[i - 1]) > threshold)
            return i - 1;
    return std::nullopt;
}

// Normalised correlation of `reference` with `signal` starting at `offset`.
inline double correlationAt(const std::vector<float>& signal, const std::vector<float>& reference,
                            std::ptrdiff_t offset)
{
    double dot = 0, energyA = 0, energyB = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const std::ptrdiff_t j = offset + std::ptrdiff_t(i);
        // Reference samples that fall before or after the signal meet zero, which lowers the score
        // instead of reading out of range.
        const double a = (j >= 0 && std::size_t(j) < signal.size()) ? signal[j] : 0.0;
        dot += a * reference[i];
        energyA += a * a;
        energyB += double(reference[i]) * reference[i];
    }
    // When either side is all zero there is nothing to normalise by, so the score is 0.
    return energyA > 0 && energyB > 0 ? dot / std::sqrt(energyA * energyB) : 0.0;
}

struct Alignment {
    std::ptrdiff_t offset = 0;
    double correlation = 0;
};

// Aligns the onsets, then searches ±`radius` samples for the best correlation.
inline Alignment align(const std::vector<float>& signal, const std::vector<float>& reference,
                       float onsetThreshold, std::ptrdiff_t radius)
{
    Alignment best;
    const auto a = firstAbove(signal, onsetThreshold);
    const auto b = firstAbove(reference, onsetThreshold);
    if (!a || !b)
        return best;
    // For example, a signal onset at 5000 and a reference onset at 3000 give a guess of 2000; with
    // radius 800, offsets 1200 to 2800 are tried.
    const std::ptrdiff_t guess = std::ptrdiff_t(*a) - std::ptrdiff_t(*b);
    for (std::ptrdiff_t offset = guess - radius; offset <= guess + radius; ++offset) {
        const double c = correlationAt(signal, reference, offset);
        // best starts at correlation 0, so only a positive score replaces it; if none is positive,
        // offset 0 and correlation 0 come back.
        if (c > best.correlation)
            best = {offset, c};
    }
    return best;
}

inline double rms(const float* x, std::size_t n)
{
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += double(x[i]) * x[i];
    return n > 0 ? std::sqrt(sum / double(n)) : 0.0;
}

} // namespace SignalCompare
