/*
 * Builds a safetensors file in memory order. Entries hold either their bytes or a producer that is
 * called only during write, so large tensors can be produced one at a time. write lays out an
 * 8-byte little-endian header length, a JSON header padded with spaces to a multiple of 8, and
 * then each entry's bytes in the order added. Header offsets are the running sum of the entries'
 * byte sizes, so they match the data that follows.
 */
#include "inference/formats/SafeTensorsWriter.h"

#include "inference/common/HalfFloat.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

// Inverse of the names accepted by the reader's parseStoredType.
const char* typeName(SafeTensors::StoredType type)
{
    using T = SafeTensors::StoredType;
    switch (type) {
    case T::float32: return "F32";
    case T::float16: return "F16";
    case T::bfloat16: return "BF16";
    case T::float64: return "F64";
    case T::int64: return "I64";
    case T::int32: return "I32";
    case T::int16: return "I16";
    case T::int8: return "I8";
    case T::uint8: return "U8";
    case T::boolean: return "BOOL";
    }
    return "";
}

// Rounds a float32 to float16 with round-half-to-even, handling NaN, overflow to infinity and
// subnormals separately. For 1.0f (bits 0x3f800000) the exponent is 127 - 112 = 15 and the
// mantissa is 0, giving 15 << 10 = 0x3c00.
std::uint16_t toFloat16(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint16_t sign = std::uint16_t((bits >> 16) & 0x8000u);
    if (std::isnan(value))
        return sign | 0x7e00u;
    const float magnitude = std::fabs(value);
    // 65520 lies halfway between float16's largest finite value, 65504, and the next step, 65536;
    // at or above it, rounding gives infinity.
    if (magnitude >= 65520.0f)
        return sign | 0x7c00u;
    if (magnitude < 6.103515625e-05f) // subnormal range: multiples of 2^-24
        return sign | std::uint16_t(std::nearbyint(magnitude * 16777216.0f));
    // 112 is the difference between the float32 bias 127 and the float16 bias 15.
    std::uint32_t exponent = ((bits >> 23) & 0xffu) - 112;
    std::uint32_t mantissa = bits & 0x7fffffu;
    std::uint32_t half = (exponent << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    // rest holds the 13 dropped mantissa bits; 0x1000 is exactly half of one kept step.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half; // round to nearest even; a carry moves into the exponent correctly
    return sign | std::uint16_t(half);
}

} // namespace

void SafeTensorsWriter::add(const std::string& name, SafeTensors::StoredType type,
                            const std::vector<std::int64_t>& shape, std::vector<std::uint8_t> bytes)
{
    const std::size_t byteSize = bytes.size();
    entries_.push_back({name, type, shape, std::move(bytes), byteSize, {}});
}

// produce is called once during write and must return exactly byteSize bytes.
void SafeTensorsWriter::addLater(const std::string& name, SafeTensors::StoredType type,
                                 const std::vector<std::int64_t>& shape, std::size_t byteSize,
                                 std::function<std::vector<std::uint8_t>()> produce)
{
    entries_.push_back({name, type, shape, {}, byteSize, std::move(produce)});
}

void SafeTensorsWriter::addFloats(const std::string& name, SafeTensors::StoredType type,
                                  const std::vector<std::int64_t>& shape,
                                  const std::vector<float>& values)
{
    // Conversion happens here, so the stored bytes are final when add takes them.
    std::vector<std::uint8_t> bytes(values.size() * SafeTensors::storedSize(type));
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (type == SafeTensors::StoredType::float32) {
            std::memcpy(bytes.data() + 4 * i, &values[i], 4);
        } else if (type == SafeTensors::StoredType::float16 ||
                   type == SafeTensors::StoredType::bfloat16) {
            const std::uint16_t half = type == SafeTensors::StoredType::float16
                                           ? toFloat16(values[i])
                                           : HalfFloat::toBFloat16(values[i]);
            std::memcpy(bytes.data() + 2 * i, &half, 2);
        } else {
            throw std::invalid_argument("SafeTensorsWriter: not a floating-point type");
        }
    }
    add(name, type, shape, std::move(bytes));
}

void SafeTensorsWriter::write(const std::string& path, const std::string& format) const
{
    // ordered_json keeps insertion order, so the header lists metadata first and then the tensors
    // in the order their bytes are written.
    nlohmann::ordered_json header;
    header["__metadata__"] = {{"format", format}};
    for (const auto& [key, value] : metadata_)
        header["__metadata__"][key] = value;
    std::size_t offset = 0;
    for (const auto& entry : entries_) {
        header[entry.name] = {{"dtype", typeName(entry.type)},
                              {"shape", entry.shape},
                              {"data_offsets", {offset, offset + entry.byteSize}}};
        offset += entry.byteSize;
    }
    std::string text = header.dump();
    // JSON allows trailing whitespace. A 13-byte header gains 3 spaces and becomes 16 bytes.
    text.append((8 - text.size() % 8) % 8, ' '); // keeps the data 8-byte aligned
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = std::uint8_t(std::uint64_t(text.size()) >> (8 * i));
    out.write(reinterpret_cast<const char*>(length), 8);
    out.write(text.data(), std::streamsize(text.size()));
    for (const auto& entry : entries_) {
        if (!entry.produce) {
            out.write(reinterpret_cast<const char*>(entry.bytes.data()),
                      std::streamsize(entry.bytes.size()));
            continue;
        }
        // Only one produced tensor's bytes are held at a time.
        const std::vector<std::uint8_t> bytes = entry.produce();
        if (bytes.size() != entry.byteSize)
            throw std::logic_error("SafeTensorsWriter: " + entry.name + " produced the wrong size");
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // close flushes the stream, and the state checked next reflects a failure of any earlier write
    // as well.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}
