#pragma once

#include <cstdint>

// Row-wise softmax and log-softmax in float32, numerically stable (max subtracted).
namespace Softmax {

void rows(float* values, std::int64_t rows, std::int64_t cols);
void logRows(float* values, std::int64_t rows, std::int64_t cols);

} // namespace Softmax
