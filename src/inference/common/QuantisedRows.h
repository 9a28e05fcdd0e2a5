#pragma once

#include "inference/common/CpuClass.h"

#include <cstdint>

// Rows of float32 activations quantised to int8 for integer products, each row with a scale of
// its own (symmetric: the row's largest magnitude becomes 127), and the products' way back.
// Vectorised at the AVX2 class and above; every class gives the same values.
namespace QuantisedRows {

// values[r][k] = round(input[r][k] * 127 / largest_r), scales[r] = largest_r / 127 (zero for a
// row of zeros). A row holding a value that is not finite gets zeros and a NaN scale, so that
// products scaled by it stay not a number, as float products would. Returns whether every row
// was finite.
bool quantise(const float* input, std::int64_t rows, std::int64_t inputStride, std::int64_t inputs,
              std::int8_t* values, std::int64_t valueStride, float* scales, CpuClass cpu);

// output[k] = products[k] * scale + bias[k] (bias may be null), added to what output holds when
// accumulate is set.
void rescale(const float* products, float scale, const float* bias, std::int64_t count, bool accumulate,
             float* output, CpuClass cpu);

} // namespace QuantisedRows
