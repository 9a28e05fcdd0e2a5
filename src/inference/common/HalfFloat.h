/*
 * Converts single values between float32 and bfloat16 or IEEE half by moving raw bits through
 * memcpy, and declares array forms for whole buffers; the inline functions keep no state and need
 * no call order.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Conversions between float32 and the two 16-bit formats (IEEE half and bfloat16).
namespace HalfFloat {

inline float fromBFloat16(std::uint16_t value)
{
    // bfloat16 is the upper half of a float32, so widening is exact.
    const std::uint32_t bits = std::uint32_t(value) << 16;
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// Rounds to nearest even; NaN stays NaN.
inline std::uint16_t toBFloat16(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // A NaN keeps its top mantissa bit set, so dropping the lower half cannot leave a zero
    // mantissa that would read as infinity.
    if ((bits & 0x7fffffffu) > 0x7f800000u)
        return std::uint16_t((bits >> 16) | 0x0040u);
    // Adds just under half a step plus the kept low bit, so ties round to even.
    bits += 0x7fffu + ((bits >> 16) & 1u);
    return std::uint16_t(bits >> 16);
}

inline float fromFloat16(std::uint16_t value)
{
    const std::uint32_t sign = std::uint32_t(value & 0x8000u) << 16;
    const std::uint32_t exponent = (value >> 10) & 0x1fu;
    std::uint32_t mantissa = value & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise into a float32 exponent.
        int shift = 0;
        while (!(mantissa & 0x400u)) {
            mantissa <<= 1;
            ++shift;
        }
        // After shift steps the leading 1 sits at bit 10 and the value is 1.m × 2^(-14-shift), so
        // the float32 exponent field is 127 - 14 - shift = 113 - shift.
        bits = sign | (std::uint32_t(113 - shift) << 23) | ((mantissa & 0x3ffu) << 13);
    }
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

void toFloat32(const std::uint16_t* source, bool bfloat16, float* target, std::size_t count);
void toBFloat16(const float* source, std::uint16_t* target, std::size_t count);

} // namespace HalfFloat
