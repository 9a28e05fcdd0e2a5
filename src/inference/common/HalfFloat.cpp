/*
 * Converts whole buffers between 16-bit floats and float32, split by Parallel::forRange into
 * ranges with a grain of 1 << 16 elements.
 */
#include "inference/common/HalfFloat.h"

#include "inference/common/Parallel.h"

namespace HalfFloat {

void toFloat32(const std::uint16_t* source, bool bfloat16, float* target, std::size_t count)
{
    Parallel::forRange(std::int64_t(count), 1 << 16, [&](std::int64_t begin, std::int64_t end) {
        // The format is tested once per range rather than per element, so each inner loop converts
        // only one format.
        if (bfloat16) {
            for (std::int64_t i = begin; i < end; ++i)
                target[i] = fromBFloat16(source[i]);
        } else {
            for (std::int64_t i = begin; i < end; ++i)
                target[i] = fromFloat16(source[i]);
        }
    });
}

void toBFloat16(const float* source, std::uint16_t* target, std::size_t count)
{
    Parallel::forRange(std::int64_t(count), 1 << 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i)
            target[i] = toBFloat16(source[i]);
    });
}

} // namespace HalfFloat
