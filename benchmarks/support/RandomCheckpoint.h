#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Writes model.safetensors files of a given layout filled with random float16 values, so the
// benchmarks load full-size models through the normal path without real weights.
namespace RandomCheckpoint {

struct PlannedTensor {
    std::string name;
    std::vector<std::int64_t> shape;
    float scale; // > 0: uniform in +-scale, 0: ones (norm weights), < 0: zeros
};

// Random float16 values, uniform in +-scale, from a fast generator.
class HalfNoise {
public:
    std::uint16_t next(float scale)
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        const float value = (float(state_ >> 40) / float(1 << 24) * 2.0f - 1.0f) * scale;
        // float16 from float32 for values well inside the normal range, or zero.
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        const std::uint32_t sign = (bits >> 16) & 0x8000u;
        const int exponent = int((bits >> 23) & 0xff) - 112;
        if (exponent <= 0)
            return std::uint16_t(sign);
        return std::uint16_t(sign | (std::uint32_t(exponent) << 10) | ((bits >> 13) & 0x3ffu));
    }

private:
    std::uint64_t state_ = 0x9e3779b97f4a7c15ull;
};

// Streams the checkpoint tensor by tensor, so writing it needs little memory.
inline void write(const std::filesystem::path& path, const std::vector<PlannedTensor>& plans)
{
    const auto elements = [](const PlannedTensor& plan) {
        std::size_t count = 1;
        for (auto d : plan.shape)
            count *= std::size_t(d);
        return count;
    };
    nlohmann::ordered_json header;
    header["__metadata__"] = {{"format", "pt"}};
    std::size_t offset = 0;
    for (const auto& plan : plans) {
        const std::size_t bytes = 2 * elements(plan);
        header[plan.name] = {{"dtype", "F16"}, {"shape", plan.shape},
                             {"data_offsets", {offset, offset + bytes}}};
        offset += bytes;
    }
    std::string text = header.dump();
    text.append((8 - text.size() % 8) % 8, ' ');
    std::ofstream out(path, std::ios::binary);
    const std::uint64_t length = text.size();
    out.write(reinterpret_cast<const char*>(&length), 8);
    out << text;
    HalfNoise noise;
    std::vector<std::uint16_t> chunk;
    for (const auto& plan : plans) {
        chunk.resize(elements(plan));
        for (auto& value : chunk)
            value = plan.scale > 0 ? noise.next(plan.scale) : plan.scale == 0 ? 0x3c00 : 0;
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(2 * chunk.size()));
    }
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace RandomCheckpoint
