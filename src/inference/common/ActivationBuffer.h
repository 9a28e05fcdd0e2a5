#pragma once

#include "inference/common/MatrixView.h"

#include <vector>

// Owning storage for activations in either compute type; grows, never shrinks.
class ActivationBuffer {
public:
    MatrixView view(DataType type, std::int64_t rows, std::int64_t cols)
    {
        const std::size_t bytes = std::size_t(rows * cols) * elementSize(type);
        if (storage_.size() * sizeof(float) < bytes)
            storage_.resize((bytes + sizeof(float) - 1) / sizeof(float));
        return {storage_.data(), type, rows, cols, cols};
    }

private:
    std::vector<float> storage_;
};
