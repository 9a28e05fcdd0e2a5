/*
 * Turns float rows into int8 rows with one scale per row (largest magnitude / 127), and turns
 * integer products back into floats with that scale, an optional bias and optional accumulation.
 * Each routine has an AVX2 path chosen through CpuClass and a portable loop, which also finishes
 * the tails the vector loops leave. A row holding NaN or infinity gets a NaN scale and zeroed
 * values, and quantise reports false for the whole batch.
 */
#include "inference/common/QuantisedRows.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>
#include <limits>

namespace {

// Largest magnitude of a row, and whether every value is finite.
bool largestPortable(const float* x, std::int64_t count, float& largest)
{
    // On a non-finite value this returns at once, leaving largest as the maximum seen so far;
    // callers ignore it then.
    largest = 0.0f;
    for (std::int64_t k = 0; k < count; ++k) {
        if (!std::isfinite(x[k]))
            return false;
        largest = std::max(largest, std::fabs(x[k]));
    }
    return true;
}

void roundPortable(const float* x, std::int64_t count, float inverse, std::int8_t* q)
{
    for (std::int64_t k = 0; k < count; ++k)
        q[k] = std::int8_t(std::clamp(std::nearbyint(x[k] * inverse), -127.0f, 127.0f));
}

__attribute__((target("avx2"))) bool largestAvx2(const float* x, std::int64_t count, float& largest)
{
    // Clearing the sign bit gives each lane's absolute value.
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 finiteLimit = _mm256_set1_ps(std::numeric_limits<float>::max());
    __m256 top = _mm256_setzero_ps();
    // All-ones mask; any lane that meets a non-finite value clears for good.
    __m256 finite = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    std::int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256 a = _mm256_and_ps(_mm256_loadu_ps(x + k), magnitude);
        // Ordered compare: false for NaN and for infinities.
        finite = _mm256_and_ps(finite, _mm256_cmp_ps(a, finiteLimit, _CMP_LE_OQ));
        top = _mm256_max_ps(top, a);
    }
    // Fails before the tail is checked when the vector part already held a non-finite value.
    if (_mm256_movemask_ps(finite) != 0xff)
        return false;
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, top);
    float tail = 0.0f;
    // The fewer than 8 trailing values go through the portable loop.
    if (!largestPortable(x + k, count - k, tail))
        return false;
    largest = std::max(tail, *std::max_element(lanes, lanes + 8));
    return true;
}

__attribute__((target("avx2"))) void roundAvx2(const float* x, std::int64_t count, float inverse, std::int8_t* q)
{
    const __m256 factor = _mm256_set1_ps(inverse);
    // packs interleave 128-bit lanes; this puts the 32 bytes back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    std::int64_t k = 0;
    for (; k + 32 <= count; k += 32) {
        // Rounded to nearest, ties to even, as nearbyint in the default mode.
        const __m256i a = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + k), factor));
        const __m256i b = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + k + 8), factor));
        const __m256i c = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + k + 16), factor));
        const __m256i d = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_loadu_ps(x + k + 24), factor));
        // The packs saturate to 16 then 8 bits, which cannot clip here since scaled values stay
        // within ±127.
        const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + k), _mm256_permutevar8x32_epi32(bytes, order));
    }
    // The fewer than 32 trailing values are rounded one by one.
    roundPortable(x + k, count - k, inverse, q + k);
}

__attribute__((target("avx2,fma"))) void rescaleAvx2(const float* p, float scale, const float* bias,
                                                     std::int64_t count, bool accumulate, float* out)
{
    const __m256 factor = _mm256_set1_ps(scale);
    std::int64_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256 v = _mm256_mul_ps(_mm256_loadu_ps(p + k), factor);
        if (bias)
            v = _mm256_add_ps(v, _mm256_loadu_ps(bias + k));
        if (accumulate)
            v = _mm256_add_ps(v, _mm256_loadu_ps(out + k));
        _mm256_storeu_ps(out + k, v);
    }
    for (; k < count; ++k)
        out[k] = p[k] * scale + (bias ? bias[k] : 0.0f) + (accumulate ? out[k] : 0.0f);
}

} // namespace

namespace QuantisedRows {

bool quantise(const float* input, std::int64_t rows, std::int64_t inputStride, std::int64_t inputs,
              std::int8_t* values, std::int64_t valueStride, float* scales, CpuClass cpu)
{
    const bool avx2 = cpu.has(CpuClass::avx2);
    bool allFinite = true;
    for (std::int64_t r = 0; r < rows; ++r) {
        const float* x = input + r * inputStride;
        std::int8_t* q = values + r * valueStride;
        float largest = 0.0f;
        if (!(avx2 ? largestAvx2(x, inputs, largest) : largestPortable(x, inputs, largest))) {
            allFinite = false;
            // The NaN scale carries through any product it later rescales; the values are zeroed
            // so the row still holds defined bytes.
            scales[r] = std::numeric_limits<float>::quiet_NaN();
            std::fill(q, q + inputs, std::int8_t(0));
            continue;
        }
        // E.g. largest 2.54 gives scale 0.02 and inverse 50, so -1.27 becomes -63.5, rounded to
        // -64.
        scales[r] = largest / 127.0f;
        // An all-zero row gets scale 0 and inverse 0, so every value is 0 without dividing by
        // zero.
        const float inverse = largest > 0.0f ? 127.0f / largest : 0.0f;
        if (avx2)
            roundAvx2(x, inputs, inverse, q);
        else
            roundPortable(x, inputs, inverse, q);
    }
    // False if any row was non-finite; the other rows are still quantised.
    return allFinite;
}

void rescale(const float* products, float scale, const float* bias, std::int64_t count, bool accumulate,
             float* output, CpuClass cpu)
{
    if (cpu.has(CpuClass::avx2))
        return rescaleAvx2(products, scale, bias, count, accumulate, output);
    // A null bias adds nothing; accumulate adds output's previous value.
    for (std::int64_t k = 0; k < count; ++k)
        output[k] = products[k] * scale + (bias ? bias[k] : 0.0f) + (accumulate ? output[k] : 0.0f);
}

} // namespace QuantisedRows
