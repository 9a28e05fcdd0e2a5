/*
 * Normalises each float32 row to zero mean and unit variance, then applies a per-element scale and
 * shift, writing float32 or bfloat16 rows. The constructors load or take the scale and shift;
 * forward checks shapes and splits rows across threads. Each row goes to normaliseRow, which picks
 * a copy of one inline body compiled for AVX-512, AVX2 or the baseline from the CPU's vector
 * class. Every row is independent of the others, so the row order and the split do not change the
 * results beyond the reordered reductions.
 */
#include "inference/common/LayerNorm.h"

#include "inference/common/CpuClass.h"
#include "inference/common/HalfFloat.h"
#include "inference/common/Parallel.h"

#include <cmath>
#include <stdexcept>
#include <type_traits>

LayerNorm::LayerNorm(const SafeTensors& file, const std::string& prefix, std::int64_t size,
                     float epsilon)
    : epsilon_(epsilon)
{
    scale_.resize(std::size_t(size));
    shift_.resize(std::size_t(size));
    // copyAsFloat32 writes into the buffers, so both are sized to size elements before the copies.
    file.copyAsFloat32(file.expect(prefix + ".weight", {size}), scale_.data());
    file.copyAsFloat32(file.expect(prefix + ".bias", {size}), shift_.data());
}

LayerNorm::LayerNorm(std::vector<float> scale, std::vector<float> shift, float epsilon)
    : scale_(std::move(scale)), shift_(std::move(shift)), epsilon_(epsilon)
{
    // Only the two lengths are compared; size() then comes from scale_, so both must hold one
    // value per column.
    if (scale_.size() != shift_.size())
        throw std::invalid_argument("LayerNorm: scale and shift differ in size");
}

namespace {

// One row; vectorised where the CPU allows (the reductions may be reordered for that).
template <typename Element>
__attribute__((always_inline)) inline void
normaliseRowInto(const float* x, const float* scale, const float* shift, std::int64_t n,
                 float epsilon, Element* y)
{
    float sum = 0.0f;
#pragma omp simd reduction(+ : sum)
    for (std::int64_t i = 0; i < n; ++i)
        sum += x[i];
    // The mean is found first and the variance is summed around it in a second pass, which avoids
    // subtracting two large, nearly equal sums.
    const float mean = sum / float(n);
    float squares = 0.0f;
#pragma omp simd reduction(+ : squares)
    for (std::int64_t i = 0; i < n; ++i)
        squares += (x[i] - mean) * (x[i] - mean);
    // epsilon keeps the divisor above zero for a constant row: with every x equal to 3, squares is
    // 0, inverse is 1/sqrt(epsilon), and each output equals shift[i].
    const float inverse = 1.0f / std::sqrt(squares / float(n) + epsilon);
#pragma omp simd
    // This loop reads only x[i] before writing y[i], after both reductions are done, which is what
    // lets a float32 output alias the input.
    for (std::int64_t i = 0; i < n; ++i) {
        const float value = (x[i] - mean) * inverse * scale[i] + shift[i];
        if constexpr (std::is_same_v<Element, float>)
            y[i] = value;
        else
            y[i] = HalfFloat::toBFloat16(value);
    }
}

template <typename Element>
__attribute__((target("avx2,fma"))) void normaliseRowAvx2(const float* x, const float* scale, const float* shift,
                                                          std::int64_t n, float epsilon, Element* y)
{
    normaliseRowInto(x, scale, shift, n, epsilon, y);
}

template <typename Element>
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) void
normaliseRowAvx512(const float* x, const float* scale, const float* shift, std::int64_t n, float epsilon, Element* y)
{
    normaliseRowInto(x, scale, shift, n, epsilon, y);
}

// Compiled once per vector width, chosen by the class as our other kernels are.
template <typename Element>
void normaliseRow(const float* x, const float* scale, const float* shift, std::int64_t n, float epsilon, Element* y)
{
    // Static, so the CPU class is read once per Element instantiation on its first call and reused
    // by every later row.
    static const CpuClass::Vectors vectors = CpuClass::current().vectors();
    switch (vectors) {
    case CpuClass::Vectors::avx512: return normaliseRowAvx512(x, scale, shift, n, epsilon, y);
    case CpuClass::Vectors::avx2: return normaliseRowAvx2(x, scale, shift, n, epsilon, y);
    case CpuClass::Vectors::baseline: return normaliseRowInto(x, scale, shift, n, epsilon, y);
    }
}

} // namespace

void LayerNorm::forward(const MatrixView& input, const MatrixView& output) const
{
    const std::int64_t n = size();
    if (input.cols != n || output.cols != n || input.rows != output.rows ||
        input.type != DataType::float32)
        throw std::invalid_argument("LayerNorm: matrix sizes or types do not match");
    // Rows are handed out in ranges by Parallel::forRange; each range writes only its own output
    // rows.
    Parallel::forRange(input.rows, 8, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            const float* x = input.floats() + r * input.stride;
            // The output type picks the Element instantiation; any type other than bfloat16 is
            // written through floats().
            if (output.type == DataType::bfloat16)
                normaliseRow(x, scale_.data(), shift_.data(), n, epsilon_,
                             output.halves() + r * output.stride);
            else
                normaliseRow(x, scale_.data(), shift_.data(), n, epsilon_,
                             output.floats() + r * output.stride);
        }
    });
}
