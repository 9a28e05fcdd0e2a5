#pragma once

#include "inference/common/SafeTensors.h"

#include <cstdint>
#include <string>
#include <vector>

// Writes a safetensors file: tensors are added in order and laid out back to back after the
// JSON header. Used to build model files of a given shape (benchmarks, test models).
class SafeTensorsWriter {
public:
    void add(const std::string& name, SafeTensors::StoredType type,
             const std::vector<std::int64_t>& shape, std::vector<std::uint8_t> bytes);
    // Converts the values to the stored type (float32, float16 or bfloat16).
    void addFloats(const std::string& name, SafeTensors::StoredType type,
                   const std::vector<std::int64_t>& shape, const std::vector<float>& values);
    // Throws std::runtime_error when the file cannot be written.
    void write(const std::string& path, const std::string& format = "pt") const;

private:
    struct Entry {
        std::string name;
        SafeTensors::StoredType type;
        std::vector<std::int64_t> shape;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Entry> entries_;
};
