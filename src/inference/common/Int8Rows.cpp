#include "inference/common/Int8Rows.h"

#include "inference/common/Parallel.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace {

struct Operands {
    const std::int8_t* weights;
    const float* scales;
    std::int64_t inputs;
    const float* input;
    std::int64_t inputStride;
    float* output;
    std::int64_t outputStride;
};

float dot(const std::int8_t* w, const float* x, std::int64_t count)
{
    float sum = 0.0f;
    for (std::int64_t k = 0; k < count; ++k)
        sum += float(w[k]) * x[k];
    return sum;
}

void productsPortable(const Operands& o, std::int64_t rows, std::int64_t begin, std::int64_t end)
{
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t n = begin; n < end; ++n)
            o.output[r * o.outputStride + n] =
                o.scales[n] * dot(o.weights + n * o.inputs, o.input + r * o.inputStride, o.inputs);
}

__attribute__((target("avx2,fma"), always_inline)) inline float sum8(__m256 v)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

__attribute__((target("avx2,fma"), always_inline)) inline __m256 weightsAt(const std::int8_t* w)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))));
}

// Outputs n .. n + 3 of one row: the vector sums, the inputs after the last whole eight, the scales.
__attribute__((target("avx2,fma"), always_inline)) inline void
storeFour(const Operands& o, std::int64_t row, std::int64_t n, const float* x, std::int64_t whole,
          __m256 s0, __m256 s1, __m256 s2, __m256 s3)
{
    const std::int64_t rest = o.inputs - whole;
    const std::int8_t* w = o.weights + n * o.inputs + whole;
    float* out = o.output + row * o.outputStride + n;
    out[0] = o.scales[n] * (sum8(s0) + dot(w, x + whole, rest));
    out[1] = o.scales[n + 1] * (sum8(s1) + dot(w + o.inputs, x + whole, rest));
    out[2] = o.scales[n + 2] * (sum8(s2) + dot(w + 2 * o.inputs, x + whole, rest));
    out[3] = o.scales[n + 3] * (sum8(s3) + dot(w + 3 * o.inputs, x + whole, rest));
}

// Rows (1 or 2) input rows against four weight rows at a time: 4 x Rows independent sums keep
// the FMA units busy while each weight is converted once for all rows. Written out, not as
// arrays, so that the sums stay in registers.
template <int Rows>
__attribute__((target("avx2,fma"))) void productsAvx2Rows(const Operands& o, std::int64_t firstRow,
                                                          std::int64_t begin, std::int64_t end)
{
    static_assert(Rows == 1 || Rows == 2);
    const std::int64_t whole = o.inputs / 8 * 8;
    const float* x0 = o.input + firstRow * o.inputStride;
    const float* x1 = Rows == 2 ? x0 + o.inputStride : x0;
    std::int64_t n = begin;
    for (; n + 4 <= end; n += 4) {
        const std::int8_t* w0 = o.weights + n * o.inputs;
        const std::int8_t* w1 = w0 + o.inputs;
        const std::int8_t* w2 = w1 + o.inputs;
        const std::int8_t* w3 = w2 + o.inputs;
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        __m256 b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        for (std::int64_t k = 0; k < whole; k += 8) {
            const __m256 v0 = weightsAt(w0 + k), v1 = weightsAt(w1 + k);
            const __m256 v2 = weightsAt(w2 + k), v3 = weightsAt(w3 + k);
            const __m256 first = _mm256_loadu_ps(x0 + k);
            a0 = _mm256_fmadd_ps(v0, first, a0);
            a1 = _mm256_fmadd_ps(v1, first, a1);
            a2 = _mm256_fmadd_ps(v2, first, a2);
            a3 = _mm256_fmadd_ps(v3, first, a3);
            if constexpr (Rows == 2) {
                const __m256 second = _mm256_loadu_ps(x1 + k);
                b0 = _mm256_fmadd_ps(v0, second, b0);
                b1 = _mm256_fmadd_ps(v1, second, b1);
                b2 = _mm256_fmadd_ps(v2, second, b2);
                b3 = _mm256_fmadd_ps(v3, second, b3);
            }
        }
        storeFour(o, firstRow, n, x0, whole, a0, a1, a2, a3);
        if constexpr (Rows == 2)
            storeFour(o, firstRow + 1, n, x1, whole, b0, b1, b2, b3);
    }
    for (; n < end; ++n)
        for (int r = 0; r < Rows; ++r)
            o.output[(firstRow + r) * o.outputStride + n] =
                o.scales[n] * dot(o.weights + n * o.inputs, r ? x1 : x0, o.inputs);
}

void productsAvx2(const Operands& o, std::int64_t rows, std::int64_t begin, std::int64_t end)
{
    std::int64_t r = 0;
    for (; r + 2 <= rows; r += 2)
        productsAvx2Rows<2>(o, r, begin, end);
    if (r < rows)
        productsAvx2Rows<1>(o, r, begin, end);
}

bool hasAvx2()
{
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}

} // namespace

Int8Rows::Int8Rows(const float* weight, std::int64_t outputs, std::int64_t inputs)
    : values_(std::size_t(outputs * inputs)), scales_(std::size_t(outputs)), outputs_(outputs),
      inputs_(inputs)
{
    for (std::int64_t n = 0; n < outputs; ++n) {
        const float* row = weight + n * inputs;
        float largest = 0.0f;
        for (std::int64_t k = 0; k < inputs; ++k)
            largest = std::max(largest, std::fabs(row[k]));
        const float scale = largest / 127.0f;
        scales_[std::size_t(n)] = scale;
        std::int8_t* target = values_.data() + n * inputs;
        for (std::int64_t k = 0; k < inputs; ++k) {
            const float q = scale > 0.0f ? std::nearbyint(row[k] / scale) : 0.0f;
            // A weight that is not a number (a damaged checkpoint) must not reach the cast.
            target[k] = std::isnan(q) ? 0 : std::int8_t(std::clamp(q, -127.0f, 127.0f));
        }
    }
}

void Int8Rows::multiply(const float* input, std::int64_t rows, std::int64_t inputStride,
                        float* output, std::int64_t outputStride) const
{
    const Operands operands{values_.data(), scales_.data(), inputs_, input, inputStride, output, outputStride};
    const bool fast = hasAvx2();
    // Chunks of whole groups of four rows of W, large enough to be worth a thread.
    Parallel::forRange((outputs_ + 3) / 4, 64, [&](std::int64_t begin, std::int64_t end) {
        const std::int64_t first = begin * 4;
        const std::int64_t last = std::min(outputs_, end * 4);
        if (fast)
            productsAvx2(operands, rows, first, last);
        else
            productsPortable(operands, rows, first, last);
    });
}

void Int8Rows::dequantizeRow(std::int64_t r, float* target) const
{
    const std::int8_t* row = values_.data() + r * inputs_;
    const float scale = scales_[std::size_t(r)];
    for (std::int64_t k = 0; k < inputs_; ++k)
        target[k] = scale * float(row[k]);
}

const char* Int8Rows::kernel()
{
    return hasAvx2() ? "avx2" : "portable";
}
