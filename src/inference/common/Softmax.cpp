#include "inference/common/Softmax.h"

#include <algorithm>
#include <cmath>

namespace Softmax {

void rows(float* values, std::int64_t rows, std::int64_t cols)
{
    for (std::int64_t r = 0; r < rows; ++r) {
        float* x = values + r * cols;
        const float largest = *std::max_element(x, x + cols);
        double sum = 0.0;
        for (std::int64_t i = 0; i < cols; ++i) {
            x[i] = std::exp(x[i] - largest);
            sum += x[i];
        }
        const float inverse = float(1.0 / sum);
        for (std::int64_t i = 0; i < cols; ++i)
            x[i] *= inverse;
    }
}

void logRows(float* values, std::int64_t rows, std::int64_t cols)
{
    for (std::int64_t r = 0; r < rows; ++r) {
        float* x = values + r * cols;
        const float largest = *std::max_element(x, x + cols);
        double sum = 0.0;
        for (std::int64_t i = 0; i < cols; ++i)
            sum += std::exp(double(x[i] - largest));
        // Subtract the maximum first: large logits would lose their small differences.
        const float logSum = float(std::log(sum));
        for (std::int64_t i = 0; i < cols; ++i)
            x[i] = (x[i] - largest) - logSum;
    }
}

} // namespace Softmax
