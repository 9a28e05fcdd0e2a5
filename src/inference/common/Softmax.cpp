/*
 * Computes softmax and log-softmax in place over the rows of a float32 matrix, and one
 * unnormalised exponential row for attention, written as float32 or bfloat16. Every variant
 * subtracts the row's largest value before exponentiating, so no exponent is positive and the
 * largest term is exactly 1. exponentialRow clamps the valid column count, zero-fills a row with
 * no valid column, and otherwise picks the AVX-512 path when FastExp::available() reports it and
 * the scalar path otherwise. Both paths write zeros past the valid columns and return the sum of
 * exactly what they stored.
 */
#include "inference/common/Softmax.h"

#include "inference/common/FastExp.h"
#include "inference/common/HalfFloat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Softmax {

// Each row is turned into exponentials in place, summed in double, then multiplied by one
// reciprocal. Because the largest term is 1, the sum is at least 1 for finite input.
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

// Computes x - largest - log(sum of exp(x - largest)) without exponentiating in place. For the row
// [1, 1]: largest 1, sum 2, logSum ≈ 0.693, so both entries become ≈ -0.693.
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

namespace {

// The bfloat16 branch adds each value after rounding, so the returned sum divides exactly what the
// caller will read. Columns from valid to cols are written as 0 and add nothing.
float exponentialRowScalar(const float* x, std::int64_t valid, std::int64_t cols, DataType type,
                           void* out)
{
    const float largest = *std::max_element(x, x + valid);
    // A float accumulator over an encoder's 1500 keys is off by up to 7e-7 of the sum, which
    // scales a whole context row; random Whisper encoders showed it at 4e-5 in their output.
    double sum = 0.0;
    for (std::int64_t i = 0; i < cols; ++i) {
        const float e = i < valid ? std::exp(x[i] - largest) : 0.0f;
        if (type == DataType::float32) {
            static_cast<float*>(out)[i] = e;
            sum += e;
        } else {
            const std::uint16_t rounded = HalfFloat::toBFloat16(e);
            static_cast<std::uint16_t*>(out)[i] = rounded;
            sum += HalfFloat::fromBFloat16(rounded);
        }
    }
    return float(sum);
}

#define ORVANE_AVX512 __attribute__((target("avx512f,avx512bw"), always_inline)) inline

// Mask of the lanes still inside the row: left = 3 gives 0b111; 16 or more gives all 16 lanes.
ORVANE_AVX512 __mmask16 lanesLeft(std::int64_t left)
{
    return __mmask16(left >= 16 ? 0xffff : (1u << left) - 1u);
}

// The masked load takes the running maximum for lanes past valid, so a partial final block cannot
// change the result. The maximum is reduced across lanes and broadcast back to every lane.
ORVANE_AVX512 __m512 largestOf(const float* x, std::int64_t valid)
{
    __m512 largest = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    for (std::int64_t i = 0; i < valid; i += 16)
        largest = _mm512_max_ps(largest, _mm512_mask_loadu_ps(largest, lanesLeft(valid - i), x + i));
    return _mm512_set1_ps(_mm512_reduce_max_ps(largest));
}

// Rounds to bfloat16, nearest even (the values are never NaN), stores the lanes and returns the
// rounded values.
ORVANE_AVX512 __m512 storeBFloat16(std::uint16_t* out, __mmask16 lanes, __m512 values)
{
    __m512i bits = _mm512_castps_si512(values);
    // Adding 0x7fff plus the lowest kept bit carries into bit 16 only above the halfway point, or
    // exactly at it when the kept bit is odd. So the low half 0x8000 rounds up only when the kept
    // value is odd.
    const __m512i odd = _mm512_and_si512(_mm512_srli_epi32(bits, 16), _mm512_set1_epi32(1));
    bits = _mm512_srli_epi32(_mm512_add_epi32(bits, _mm512_add_epi32(odd, _mm512_set1_epi32(0x7fff))), 16);
    // Stores the low 16 bits of each 32-bit lane, which after the shift is the bfloat16 pattern.
    _mm512_mask_cvtepi32_storeu_epi16(out, lanes, bits);
    // Shifting back up rebuilds each float32 that the bfloat16 stands for, so the caller's sum
    // counts the rounded values.
    return _mm512_castsi512_ps(_mm512_slli_epi32(bits, 16));
}

// Not inlined, so that their target attribute holds wherever they are called from (OpenMP
// regions included).
__attribute__((target("avx512f,avx512bw"), noinline)) float
exponentialRowVectorised(const float* x, std::int64_t valid, std::int64_t cols, DataType type,
                         void* out)
{
    const __m512 top = largestOf(x, valid);
    __m512 sum = _mm512_setzero_ps();
    for (std::int64_t i = 0; i < cols; i += 16) {
        const __mmask16 lanes = lanesLeft(cols - i);
        // Once i reaches valid, no lane is counted and the block writes zeros only.
        const __mmask16 counted = i < valid ? lanesLeft(valid - i) : 0;
        __m512 e = FastExp::exp16(_mm512_sub_ps(_mm512_maskz_loadu_ps(counted, x + i), top));
        // exp of (0 - top) is not 0, so lanes past valid must be cleared explicitly after the
        // exponential.
        e = _mm512_maskz_mov_ps(counted, e);
        if (type == DataType::float32) {
            _mm512_mask_storeu_ps(static_cast<float*>(out) + i, lanes, e);
            sum = _mm512_add_ps(sum, e);
        } else {
            sum = _mm512_add_ps(sum, storeBFloat16(static_cast<std::uint16_t*>(out) + i, lanes, e));
        }
    }
    // Sums 16 float lanes across the row, then reduces them to one float.
    return _mm512_reduce_add_ps(sum);
}

#undef ORVANE_AVX512

} // namespace

float exponentialRow(const float* scores, std::int64_t valid, std::int64_t cols, DataType type,
                     void* out)
{
    // A negative valid becomes 0 and one beyond cols becomes cols, so every loop below stays
    // inside the row.
    valid = std::clamp<std::int64_t>(valid, 0, cols);
    if (valid == 0) {
        // An all-zero bit pattern is 0.0 in both float32 and bfloat16, so one memset serves either
        // type.
        std::memset(out, 0, std::size_t(cols) * elementSize(type));
        return 0.0f;
    }
    return FastExp::available() ? exponentialRowVectorised(scores, valid, cols, type, out)
                                : exponentialRowScalar(scores, valid, cols, type, out);
}

} // namespace Softmax
