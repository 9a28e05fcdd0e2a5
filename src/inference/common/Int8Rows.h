#pragma once

#include "inference/common/CpuClass.h"

#include <cstdint>
#include <string>
#include <vector>

// A weight matrix [out, in] held as int8 with one float scale per row (symmetric: the row's
// largest magnitude becomes 127). A quarter of float32's bytes, for products over one or a few
// input rows, which are bound by reading the weights rather than by arithmetic.
class Int8Rows {
public:
    // How the weights meet the inputs.
    enum class Products {
        // Each weight converted to float: exact but for float rounding (the reference).
        floatInputs,
        // Each input row quantised to int8 with a scale of its own (its largest magnitude
        // becomes 127), bytes multiplied and summed in int32: a few times less arithmetic per
        // weight, at the cost of a rounding of the input to half its step. VNNI-512 where the
        // class has it, else AVX2's multiply-add of bytes (bench-int8_rows compares them).
        int8Inputs,
    };

    Int8Rows() = default;
    // weight: [outputs, inputs] float32 rows.
    Int8Rows(const float* weight, std::int64_t outputs, std::int64_t inputs);

    // output[r][n] = sum over k of input[r][k] * W[n][k], for r < rows (float32 in and out).
    void multiply(const float* input, std::int64_t rows, std::int64_t inputStride, float* output,
                  std::int64_t outputStride, Products products, CpuClass cpu) const;
    // Row r of W as the products see it (scale times the int8 values).
    void dequantizeRow(std::int64_t r, float* target) const;

    // The kernel that multiplies at a class, e.g. "int8 x int8, avx512 vnni".
    static std::string kernel(Products products, CpuClass cpu);

private:
    std::vector<std::int8_t> values_; // with slack after the last row for whole-vector reads
    std::vector<float> scales_;
    std::vector<std::int32_t> sums_; // of each row's int8 values
    std::int64_t outputs_ = 0;
    std::int64_t inputs_ = 0;
};
