#pragma once

#include <cstdint>
#include <vector>

// A weight matrix [out, in] held as int8 with one float scale per row (symmetric: the row's
// largest magnitude becomes 127). A quarter of float32's bytes, for products over one or a few
// input rows, which are bound by reading the weights rather than by arithmetic.
class Int8Rows {
public:
    Int8Rows() = default;
    // weight: [outputs, inputs] float32 rows.
    Int8Rows(const float* weight, std::int64_t outputs, std::int64_t inputs);

    // output[r][n] = sum over k of input[r][k] * W[n][k], for r < rows (float32 in and out).
    void multiply(const float* input, std::int64_t rows, std::int64_t inputStride, float* output,
                  std::int64_t outputStride) const;
    // Row r of W as the products see it (scale times the int8 values).
    void dequantizeRow(std::int64_t r, float* target) const;

    // "avx2" where the CPU has AVX2 and FMA, "portable" elsewhere.
    static const char* kernel();

private:
    std::vector<std::int8_t> values_;
    std::vector<float> scales_;
    std::int64_t outputs_ = 0;
    std::int64_t inputs_ = 0;
};
