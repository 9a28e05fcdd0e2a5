#include "inference/common/LayerNorm.h"

#include "inference/common/HalfFloat.h"
#include "inference/common/Parallel.h"

#include <cmath>
#include <stdexcept>

LayerNorm::LayerNorm(const SafeTensors& file, const std::string& prefix, std::int64_t size,
                     float epsilon)
    : epsilon_(epsilon)
{
    scale_.resize(std::size_t(size));
    shift_.resize(std::size_t(size));
    file.copyAsFloat32(file.expect(prefix + ".weight", {size}), scale_.data());
    file.copyAsFloat32(file.expect(prefix + ".bias", {size}), shift_.data());
}

LayerNorm::LayerNorm(std::vector<float> scale, std::vector<float> shift, float epsilon)
    : scale_(std::move(scale)), shift_(std::move(shift)), epsilon_(epsilon)
{
    if (scale_.size() != shift_.size())
        throw std::invalid_argument("LayerNorm: scale and shift differ in size");
}

void LayerNorm::forward(const MatrixView& input, const MatrixView& output) const
{
    const std::int64_t n = size();
    if (input.cols != n || output.cols != n || input.rows != output.rows ||
        input.type != DataType::float32)
        throw std::invalid_argument("LayerNorm: matrix sizes or types do not match");
    Parallel::forRange(input.rows, 8, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t r = begin; r < end; ++r) {
            const float* x = input.floats() + r * input.stride;
            float sum = 0.0f;
            for (std::int64_t i = 0; i < n; ++i)
                sum += x[i];
            const float mean = sum / float(n);
            float squares = 0.0f;
            for (std::int64_t i = 0; i < n; ++i)
                squares += (x[i] - mean) * (x[i] - mean);
            const float inverse = 1.0f / std::sqrt(squares / float(n) + epsilon_);
            if (output.type == DataType::bfloat16) {
                std::uint16_t* y = output.halves() + r * output.stride;
                for (std::int64_t i = 0; i < n; ++i)
                    y[i] = HalfFloat::toBFloat16((x[i] - mean) * inverse * scale_[i] + shift_[i]);
            } else {
                float* y = output.floats() + r * output.stride;
                for (std::int64_t i = 0; i < n; ++i)
                    y[i] = (x[i] - mean) * inverse * scale_[i] + shift_[i];
            }
        }
    });
}
