#pragma once

#include <cstddef>

// Element types of weights and activations. Tensors are computed in float32 or bfloat16;
// float16 appears only in stored checkpoints.
enum class DataType { float32, float16, bfloat16 };

inline std::size_t elementSize(DataType type)
{
    return type == DataType::float32 ? 4 : 2;
}
