/*
 * Applies an activation in place over a float array, in ranges of 1 << 14 elements handed to
 * Parallel::forRange; none returns at once.
 */
#include "inference/common/Activation.h"

#include "inference/common/Parallel.h"

#include <cmath>

void applyActivation(Activation activation, float* values, std::int64_t count)
{
    if (activation == Activation::none)
        return;
    Parallel::forRange(count, 1 << 14, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
            const float x = values[i];
            switch (activation) {
            case Activation::gelu:
                // Exact GELU: x·Φ(x), with Φ(x) = (1 + erf(x/√2)) / 2.
                values[i] = 0.5f * x * (1.0f + std::erf(x * float(M_SQRT1_2)));
                break;
            case Activation::relu:
                values[i] = x > 0.0f ? x : 0.0f;
                break;
            case Activation::silu:
                // SiLU: x times the logistic sigmoid of x.
                values[i] = x / (1.0f + std::exp(-x));
                break;
            case Activation::none:
                break;
            }
        }
    });
}
