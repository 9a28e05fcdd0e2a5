#pragma once

#include "inference/formats/SafeTensors.h"

#include <cstdint>
#include <functional>
#include <map>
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
    // A tensor of byteSize bytes whose bytes are produced only while the file is written, so
    // a large checkpoint is never held in memory whole.
    void addLater(const std::string& name, SafeTensors::StoredType type,
                  const std::vector<std::int64_t>& shape, std::size_t byteSize,
                  std::function<std::vector<std::uint8_t>()> produce);
    void setMetadata(const std::string& key, const std::string& value) { metadata_[key] = value; }
    // Throws std::runtime_error when the file cannot be written.
    void write(const std::string& path, const std::string& format = "pt") const;

private:
    struct Entry {
        std::string name;
        SafeTensors::StoredType type;
        std::vector<std::int64_t> shape;
        std::vector<std::uint8_t> bytes;
        std::size_t byteSize = 0;
        std::function<std::vector<std::uint8_t>()> produce; // when the bytes come later
    };
    std::vector<Entry> entries_;
    std::map<std::string, std::string> metadata_;
};
