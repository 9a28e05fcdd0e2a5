#pragma once

#include "inference/common/DataType.h"

#include <cstdint>

// A non-owning row-major matrix of float32 or bfloat16 (stored as uint16_t) values;
// stride is the distance between rows in elements.
struct MatrixView {
    void* data = nullptr;
    DataType type = DataType::float32;
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    std::int64_t stride = 0;

    static MatrixView of(float* data, std::int64_t rows, std::int64_t cols)
    {
        return {data, DataType::float32, rows, cols, cols};
    }
    static MatrixView of(std::uint16_t* data, std::int64_t rows, std::int64_t cols)
    {
        return {data, DataType::bfloat16, rows, cols, cols};
    }

    // Rows [first, first + count) and columns [column, column + width).
    MatrixView block(std::int64_t first, std::int64_t count, std::int64_t column,
                     std::int64_t width) const
    {
        auto* bytes = static_cast<std::uint8_t*>(data);
        return {bytes + (first * stride + column) * std::int64_t(elementSize(type)), type, count,
                width, stride};
    }
    MatrixView rowRange(std::int64_t first, std::int64_t count) const
    {
        return block(first, count, 0, cols);
    }
    float* floats() const { return static_cast<float*>(data); }
    std::uint16_t* halves() const { return static_cast<std::uint16_t*>(data); }
};
