#include "inference/common/Int8Rows.h"

#include "inference/common/Parallel.h"
#include "inference/common/QuantisedRows.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace {

// The float kernels: each weight converted to float and multiplied by the float inputs.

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

// The integer kernels: inputs quantised to int8 rows, q[r][k] = round(x[r][k] / scale[r]),
// zero after the last input up to a whole 64 (so reads of W past a row's end meet zeros),
// and W x q summed exactly in int32 (127 * 127 * inputs stays far below 2^31). Every kernel
// gives the same sums, so every class gives the same outputs.

struct IntegerOperands {
    const std::int8_t* weights;
    const float* scales;
    const std::int32_t* sums;
    std::int64_t inputs;
    const std::int8_t* input; // [rows, stride], offset to unsigned for vpdpbusd
    const float* inputScales;
    std::int64_t stride;
    float* output;
    std::int64_t outputStride;
};

constexpr std::int64_t quantisedAlignment = 64;

std::int32_t integerDot(const std::int8_t* w, const std::int8_t* q, std::int64_t count)
{
    std::int32_t sum = 0;
    for (std::int64_t k = 0; k < count; ++k)
        sum += std::int32_t(w[k]) * std::int32_t(q[k]);
    return sum;
}

// One output from its exact integer sum; the same expression in every kernel.
inline float scaled(std::int32_t sum, float weightScale, float inputScale)
{
    return float(sum) * weightScale * inputScale;
}

void integerPortable(const IntegerOperands& o, std::int64_t rows, std::int64_t begin, std::int64_t end)
{
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t n = begin; n < end; ++n)
            o.output[r * o.outputStride + n] =
                scaled(integerDot(o.weights + n * o.inputs, o.input + r * o.stride, o.inputs), o.scales[n],
                       o.inputScales[r]);
}

// The sums of four vectors of int32, as [sum a, sum b, sum c, sum d].
__attribute__((target("avx2"), always_inline)) inline __m128i sumFour(__m256i a, __m256i b, __m256i c, __m256i d)
{
    const __m256i pairs = _mm256_hadd_epi32(_mm256_hadd_epi32(a, b), _mm256_hadd_epi32(c, d));
    return _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
}

__attribute__((target("avx2"), always_inline)) inline void
storeFourScaled(const IntegerOperands& o, std::int64_t row, std::int64_t n, __m128i sums)
{
    const __m128 products = _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(sums), _mm_loadu_ps(o.scales + n)),
                                       _mm_set1_ps(o.inputScales[row]));
    _mm_storeu_ps(o.output + row * o.outputStride + n, products);
}

// vpmaddubsw multiplies unsigned by signed bytes and adds pairs into int16 with saturation:
// |q| (at most 127) times W carrying q's sign (W is at most 127 in magnitude) keeps each pair
// within 2 x 127 x 127 = 32258, so nothing saturates and the sums stay exact, with the full
// 8 bits of the input. vpmaddwd by ones then widens the pairs to int32.
__attribute__((target("avx2"), always_inline)) inline __m256i
signedBytes(__m256i sum, __m256i magnitudes, __m256i signs, __m256i weights, __m256i ones)
{
    const __m256i pairs = _mm256_maddubs_epi16(magnitudes, _mm256_sign_epi8(weights, signs));
    return _mm256_add_epi32(sum, _mm256_madd_epi16(pairs, ones));
}

__attribute__((target("avx2"), always_inline)) inline __m256i bytesAt(const std::int8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Rows (1 or 2) input rows against four weight rows at a time, 32 inputs a step; the reads
// past the last input meet the zero padding of q (the weights carry slack after their last
// row), which contributes nothing.
template <int Rows>
__attribute__((target("avx2"))) void integerAvx2Rows(const IntegerOperands& o, std::int64_t firstRow,
                                                     std::int64_t begin, std::int64_t end)
{
    static_assert(Rows == 1 || Rows == 2);
    const std::int64_t steps = (o.inputs + 31) / 32 * 32;
    const std::int8_t* q0 = o.input + firstRow * o.stride;
    const std::int8_t* q1 = Rows == 2 ? q0 + o.stride : q0;
    const __m256i ones = _mm256_set1_epi16(1);
    std::int64_t n = begin;
    for (; n + 4 <= end; n += 4) {
        const std::int8_t* w0 = o.weights + n * o.inputs;
        const std::int8_t* w1 = w0 + o.inputs;
        const std::int8_t* w2 = w1 + o.inputs;
        const std::int8_t* w3 = w2 + o.inputs;
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
        __m256i b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        const std::int8_t* next = w0 + 4 * o.inputs;
        for (std::int64_t k = 0; k < steps; k += 32) {
            // The next four rows, a line for each row's 32 bytes: ahead of the prefetchers,
            // which ramp up too slowly on rows this short.
            _mm_prefetch(reinterpret_cast<const char*>(next + 4 * k), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(next + 4 * k + 64), _MM_HINT_T0);
            const __m256i v0 = bytesAt(w0 + k), v1 = bytesAt(w1 + k);
            const __m256i v2 = bytesAt(w2 + k), v3 = bytesAt(w3 + k);
            const __m256i first = bytesAt(q0 + k);
            const __m256i firstMagnitudes = _mm256_abs_epi8(first);
            a0 = signedBytes(a0, firstMagnitudes, first, v0, ones);
            a1 = signedBytes(a1, firstMagnitudes, first, v1, ones);
            a2 = signedBytes(a2, firstMagnitudes, first, v2, ones);
            a3 = signedBytes(a3, firstMagnitudes, first, v3, ones);
            if constexpr (Rows == 2) {
                const __m256i second = bytesAt(q1 + k);
                const __m256i secondMagnitudes = _mm256_abs_epi8(second);
                b0 = signedBytes(b0, secondMagnitudes, second, v0, ones);
                b1 = signedBytes(b1, secondMagnitudes, second, v1, ones);
                b2 = signedBytes(b2, secondMagnitudes, second, v2, ones);
                b3 = signedBytes(b3, secondMagnitudes, second, v3, ones);
            }
        }
        storeFourScaled(o, firstRow, n, sumFour(a0, a1, a2, a3));
        if constexpr (Rows == 2)
            storeFourScaled(o, firstRow + 1, n, sumFour(b0, b1, b2, b3));
    }
    for (; n < end; ++n)
        for (int r = 0; r < Rows; ++r)
            o.output[(firstRow + r) * o.outputStride + n] =
                scaled(integerDot(o.weights + n * o.inputs, r ? q1 : q0, o.inputs), o.scales[n],
                       o.inputScales[firstRow + r]);
}

void integerAvx2(const IntegerOperands& o, std::int64_t rows, std::int64_t begin, std::int64_t end)
{
    std::int64_t r = 0;
    for (; r + 2 <= rows; r += 2)
        integerAvx2Rows<2>(o, r, begin, end);
    if (r < rows)
        integerAvx2Rows<1>(o, r, begin, end);
}

#define ORVANE_VNNI512 "avx512f,avx512bw,avx512dq,avx512vl,avx512vnni"
// GCC 12 takes the undefined operands inside its own AVX-512 intrinsics for uninitialised values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The sums of four vectors of int32, as [sum a, sum b, sum c, sum d]: a transposition by
// unpacking, then the four 128-bit lanes folded.
__attribute__((target(ORVANE_VNNI512), always_inline)) inline __m128i sumFour(__m512i a, __m512i b, __m512i c,
                                                                          __m512i d)
{
    const __m512i ab = _mm512_add_epi32(_mm512_unpacklo_epi32(a, b), _mm512_unpackhi_epi32(a, b));
    const __m512i cd = _mm512_add_epi32(_mm512_unpacklo_epi32(c, d), _mm512_unpackhi_epi32(c, d));
    __m512i lanes = _mm512_add_epi32(_mm512_unpacklo_epi64(ab, cd), _mm512_unpackhi_epi64(ab, cd));
    lanes = _mm512_add_epi32(lanes, _mm512_shuffle_i32x4(lanes, lanes, 0x4e));
    lanes = _mm512_add_epi32(lanes, _mm512_shuffle_i32x4(lanes, lanes, 0xb1));
    return _mm512_castsi512_si128(lanes);
}

// vpdpbusd multiplies unsigned by signed bytes and adds each four into int32 without
// saturating: the input is offset to q + 128 (unsigned; zero, not 128, past the last input, so
// the weights read past a row's end add nothing), less 128 times the row's sum of W.
// offsetDot stays out of line: GCC 12 at -O3, vectorising it inside the VNNI kernel with its
// own unsigned-by-signed dot products, computed wrong sums (Int8RowsTest caught it).
__attribute__((noinline)) std::int32_t offsetDot(const std::int8_t* w, const std::uint8_t* u, std::int64_t count)
{
    std::int32_t sum = 0;
    for (std::int64_t k = 0; k < count; ++k)
        sum += std::int32_t(w[k]) * (std::int32_t(u[k]) - 128);
    return sum;
}

template <int Rows>
__attribute__((target(ORVANE_VNNI512))) void integerVnni512Rows(const IntegerOperands& o, std::int64_t firstRow,
                                                             std::int64_t begin, std::int64_t end)
{
    static_assert(Rows == 1 || Rows == 2);
    const std::int64_t steps = (o.inputs + 63) / 64 * 64;
    const auto* u0 = reinterpret_cast<const std::uint8_t*>(o.input) + firstRow * o.stride;
    const auto* u1 = Rows == 2 ? u0 + o.stride : u0;
    std::int64_t n = begin;
    for (; n + 4 <= end; n += 4) {
        const std::int8_t* w0 = o.weights + n * o.inputs;
        const std::int8_t* w1 = w0 + o.inputs;
        const std::int8_t* w2 = w1 + o.inputs;
        const std::int8_t* w3 = w2 + o.inputs;
        __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
        __m512i b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        const std::int8_t* next = w0 + 4 * o.inputs;
        for (std::int64_t k = 0; k < steps; k += 64) {
            // The next four rows, a line for each row's 64 bytes, as in the AVX2 kernel.
            for (int line = 0; line < 4; ++line)
                _mm_prefetch(reinterpret_cast<const char*>(next + 4 * k + 64 * line), _MM_HINT_T0);
            const __m512i v0 = _mm512_loadu_si512(w0 + k), v1 = _mm512_loadu_si512(w1 + k);
            const __m512i v2 = _mm512_loadu_si512(w2 + k), v3 = _mm512_loadu_si512(w3 + k);
            const __m512i first = _mm512_loadu_si512(u0 + k);
            a0 = _mm512_dpbusd_epi32(a0, first, v0);
            a1 = _mm512_dpbusd_epi32(a1, first, v1);
            a2 = _mm512_dpbusd_epi32(a2, first, v2);
            a3 = _mm512_dpbusd_epi32(a3, first, v3);
            if constexpr (Rows == 2) {
                const __m512i second = _mm512_loadu_si512(u1 + k);
                b0 = _mm512_dpbusd_epi32(b0, second, v0);
                b1 = _mm512_dpbusd_epi32(b1, second, v1);
                b2 = _mm512_dpbusd_epi32(b2, second, v2);
                b3 = _mm512_dpbusd_epi32(b3, second, v3);
            }
        }
        const __m128i offsets = _mm_slli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(o.sums + n)), 7);
        storeFourScaled(o, firstRow, n,
                        _mm_sub_epi32(sumFour(a0, a1, a2, a3),
                                      offsets));
        if constexpr (Rows == 2)
            storeFourScaled(o, firstRow + 1, n,
                            _mm_sub_epi32(sumFour(b0, b1, b2, b3),
                                          offsets));
    }
    for (; n < end; ++n)
        for (int r = 0; r < Rows; ++r)
            o.output[(firstRow + r) * o.outputStride + n] =
                scaled(offsetDot(o.weights + n * o.inputs, r ? u1 : u0, o.inputs), o.scales[n],
                       o.inputScales[firstRow + r]);
}

void integerVnni512(const IntegerOperands& o, std::int64_t rows, std::int64_t begin, std::int64_t end)
{
    std::int64_t r = 0;
    for (; r + 2 <= rows; r += 2)
        integerVnni512Rows<2>(o, r, begin, end);
    if (r < rows)
        integerVnni512Rows<1>(o, r, begin, end);
}

#pragma GCC diagnostic pop

enum class Kernel { floatPortable, floatAvx2, integerPortable, integerAvx2, integerVnni512 };

Kernel kernelFor(Int8Rows::Products products, CpuClass cpu)
{
    if (products == Int8Rows::Products::floatInputs)
        return cpu.vectors() != CpuClass::Vectors::baseline ? Kernel::floatAvx2 : Kernel::floatPortable;
    if (cpu.has(CpuClass::avx512CoreVnni))
        return Kernel::integerVnni512;
    return cpu.has(CpuClass::avx2) ? Kernel::integerAvx2 : Kernel::integerPortable;
}

// Each row's scale and its values rounded to int8, or offset to q + 128 for vpdpbusd; false
// when a row holds a value that is not finite, whose products only the float kernel can carry.
bool quantise(const float* input, std::int64_t rows, std::int64_t inputStride, std::int64_t inputs,
              std::int64_t stride, bool offset, std::int8_t* values, float* scales, CpuClass cpu)
{
    if (!QuantisedRows::quantise(input, rows, inputStride, inputs, values, stride, scales, cpu))
        return false;
    for (std::int64_t r = 0; r < rows; ++r) {
        std::int8_t* q = values + r * stride;
        if (offset)
            for (std::int64_t k = 0; k < inputs; ++k)
                q[k] = std::int8_t(std::uint8_t(q[k]) ^ 0x80u);
        std::fill(q + inputs, q + stride, std::int8_t(0));
    }
    return true;
}

} // namespace

Int8Rows::Int8Rows(const float* weight, std::int64_t outputs, std::int64_t inputs)
    : values_(std::size_t(outputs * inputs + quantisedAlignment)), scales_(std::size_t(outputs)),
      sums_(std::size_t(outputs)), outputs_(outputs), inputs_(inputs)
{
    for (std::int64_t n = 0; n < outputs; ++n) {
        const float* row = weight + n * inputs;
        float largest = 0.0f;
        for (std::int64_t k = 0; k < inputs; ++k)
            largest = std::max(largest, std::fabs(row[k]));
        const float scale = largest / 127.0f;
        scales_[std::size_t(n)] = scale;
        std::int8_t* target = values_.data() + n * inputs;
        std::int32_t sum = 0;
        for (std::int64_t k = 0; k < inputs; ++k) {
            const float q = scale > 0.0f ? std::nearbyint(row[k] / scale) : 0.0f;
            // A weight that is not a number (a damaged checkpoint) must not reach the cast.
            target[k] = std::isnan(q) ? 0 : std::int8_t(std::clamp(q, -127.0f, 127.0f));
            sum += target[k];
        }
        sums_[std::size_t(n)] = sum;
    }
}

void Int8Rows::multiply(const float* input, std::int64_t rows, std::int64_t inputStride, float* output,
                        std::int64_t outputStride, Products products, CpuClass cpu) const
{
    Kernel kernel = kernelFor(products, cpu);
    const std::int64_t stride = (inputs_ + quantisedAlignment - 1) / quantisedAlignment * quantisedAlignment;
    std::vector<std::int8_t> quantised;
    std::vector<float> inputScales;
    if (products == Products::int8Inputs) {
        quantised.resize(std::size_t(rows * stride));
        inputScales.resize(std::size_t(rows));
        if (!quantise(input, rows, inputStride, inputs_, stride, kernel == Kernel::integerVnni512,
                      quantised.data(), inputScales.data(), cpu))
            kernel = kernelFor(Products::floatInputs, cpu);
    }
    const Operands operands{values_.data(), scales_.data(), inputs_, input, inputStride, output, outputStride};
    const IntegerOperands integers{values_.data(), scales_.data(), sums_.data(), inputs_, quantised.data(),
                                   inputScales.data(), stride, output, outputStride};
    // Chunks of whole groups of four rows of W, large enough to be worth a thread.
    Parallel::forRange((outputs_ + 3) / 4, 64, [&](std::int64_t begin, std::int64_t end) {
        const std::int64_t first = begin * 4;
        const std::int64_t last = std::min(outputs_, end * 4);
        switch (kernel) {
        case Kernel::floatPortable: return productsPortable(operands, rows, first, last);
        case Kernel::floatAvx2: return productsAvx2(operands, rows, first, last);
        case Kernel::integerPortable: return integerPortable(integers, rows, first, last);
        case Kernel::integerAvx2: return integerAvx2(integers, rows, first, last);
        case Kernel::integerVnni512: return integerVnni512(integers, rows, first, last);
        }
    });
}

void Int8Rows::dequantizeRow(std::int64_t r, float* target) const
{
    const std::int8_t* row = values_.data() + r * inputs_;
    const float scale = scales_[std::size_t(r)];
    for (std::int64_t k = 0; k < inputs_; ++k)
        target[k] = scale * float(row[k]);
}

std::string Int8Rows::kernel(Products products, CpuClass cpu)
{
    switch (kernelFor(products, cpu)) {
    case Kernel::floatPortable: return "int8 x float, portable";
    case Kernel::floatAvx2: return "int8 x float, avx2";
    case Kernel::integerPortable: return "int8 x int8, portable";
    case Kernel::integerAvx2: return "int8 x int8, avx2";
    case Kernel::integerVnni512: return "int8 x int8, avx512 vnni";
    }
    return "";
}
