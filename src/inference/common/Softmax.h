#pragma once

#include "inference/common/DataType.h"

#include <cstdint>

// Row-wise softmax and log-softmax in float32, numerically stable (max subtracted).
namespace Softmax {

void rows(float* values, std::int64_t rows, std::int64_t cols);
void logRows(float* values, std::int64_t rows, std::int64_t cols);

// One row of attention scores, softmax left unnormalised: exp(score - largest valid score) for
// the first `valid` columns, 0 for the rest (or all, when none is valid), written as float32 or
// bfloat16 (rounded to nearest even); out may be scores. Returns the sum of the values as
// written (0 when none is valid), by which the caller divides later: attention divides its
// narrow output rows instead of every probability. Vectorised where the CPU allows.
float exponentialRow(const float* scores, std::int64_t valid, std::int64_t cols, DataType type,
                     void* out);

} // namespace Softmax
