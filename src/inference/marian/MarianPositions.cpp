/*
 * Builds the two sinusoidal position tables as flat row-major vectors, with row p starting at p *
 * modelSize. Sines fill the first half of each row and cosines the second. Both vectors start
 * zeroed, so any entry not written stays 0.
 */
#include "inference/marian/MarianPositions.h"

#include <cmath>

std::vector<float> MarianPositions::marian(std::int64_t rows, std::int64_t modelSize)
{
    // The angle is computed in double and rounded to float only when stored. For example, p = 3
    // and j = 0 give angle 3, which stores sin 0.141 and cos -0.990.
    const std::int64_t half = modelSize / 2;
    std::vector<float> table(std::size_t(rows * modelSize));
    for (std::int64_t p = 0; p < rows; ++p) {
        for (std::int64_t j = 0; j < half; ++j) {
            const double angle = double(p) / std::pow(10000.0, 2.0 * double(j) / double(modelSize));
            table[std::size_t(p * modelSize + j)] = float(std::sin(angle));
            table[std::size_t(p * modelSize + half + j)] = float(std::cos(angle));
        }
    }
    return table;
}

std::vector<float> MarianPositions::fairseq(std::int64_t rows, std::int64_t modelSize,
                                            int paddingIndex)
{
    const std::int64_t half = modelSize / 2;
    // As fairseq computes it: in float32, step log(10000) / (half - 1).
    const float step = half > 1 ? float(std::log(10000.0) / double(half - 1)) : 0.0f;
    std::vector<float> table(std::size_t(rows * modelSize));
    for (std::int64_t p = 0; p < rows; ++p) {
        // The padding row is skipped, so it keeps the zeros from initialisation.
        if (p == paddingIndex) continue;
        for (std::int64_t k = 0; k < half; ++k) {
            const float frequency = std::exp(float(k) * -step);
            const float angle = float(p) * frequency;
            table[std::size_t(p * modelSize + k)] = std::sin(angle);
            table[std::size_t(p * modelSize + half + k)] = std::cos(angle);
        }
    }
    return table;
}
