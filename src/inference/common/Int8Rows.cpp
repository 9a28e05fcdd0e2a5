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

// Rows input rows against four weight rows at a time: 4 x Rows independent sums keep both FMA
// units busy while each weight is converted once for all rows.
template <int Rows>
__attribute__((target("avx2,fma"))) void productsAvx2Rows(const Operands& o, std::int64_t firstRow,
                                                          std::int64_t begin, std::int64_t end)
{
    const std::int64_t whole = o.inputs / 8 * 8;
    const float* x[Rows];
    for (int r = 0; r < Rows; ++r)
        x[r] = o.input + (firstRow + r) * o.inputStride;
    std::int64_t n = begin;
    for (; n + 4 <= end; n += 4) {
        const std::int8_t* w = o.weights + n * o.inputs;
        __m256 sums[Rows][4];
        for (auto& row : sums)
            for (auto& sum : row)
                sum = _mm256_setzero_ps();
        for (std::int64_t k = 0; k < whole; k += 8) {
            __m256 weights[4];
            for (int j = 0; j < 4; ++j)
                weights[j] = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + j * o.inputs + k))));
            for (int r = 0; r < Rows; ++r) {
                const __m256 values = _mm256_loadu_ps(x[r] + k);
                for (int j = 0; j < 4; ++j)
                    sums[r][j] = _mm256_fmadd_ps(weights[j], values, sums[r][j]);
            }
        }
        for (int r = 0; r < Rows; ++r)
            for (int j = 0; j < 4; ++j)
                o.output[(firstRow + r) * o.outputStride + n + j] =
                    o.scales[n + j] * (sum8(sums[r][j]) +
                                       dot(w + j * o.inputs + whole, x[r] + whole, o.inputs - whole));
    }
    for (; n < end; ++n)
        for (int r = 0; r < Rows; ++r)
            o.output[(firstRow + r) * o.outputStride + n] =
                o.scales[n] * dot(o.weights + n * o.inputs, x[r], o.inputs);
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
