#pragma once

#include "inference/common/DataType.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A read-only, memory-mapped safetensors file. The header is validated completely on open
// (sizes, offsets inside the file, no overlapping tensors, known element types, shapes that
// match the byte sizes), so every later access stays inside the mapping. Failures throw
// ModelLoadError naming the file and the problem.
class SafeTensors {
public:
    enum class StoredType { float32, float16, bfloat16, float64, int64, int32, int16, int8, uint8, boolean };

    struct Tensor {
        std::string name;
        StoredType type = StoredType::float32;
        std::vector<std::int64_t> shape;
        std::size_t offset = 0; // from the start of the data section
        std::size_t byteSize = 0;

        std::int64_t elementCount() const;
    };

    explicit SafeTensors(std::string path);
    ~SafeTensors();
    SafeTensors(const SafeTensors&) = delete;
    SafeTensors& operator=(const SafeTensors&) = delete;

    const std::string& path() const { return path_; }
    bool contains(const std::string& name) const;
    // Throws ModelLoadError when the tensor is absent.
    const Tensor& tensor(const std::string& name) const;
    std::vector<std::string> names() const;
    const std::map<std::string, std::string>& metadata() const { return metadata_; }

    // Throws ModelLoadError unless the tensor exists with exactly this shape.
    const Tensor& expect(const std::string& name, const std::vector<std::int64_t>& shape) const;

    // The stored bytes, valid while this object lives.
    const void* data(const Tensor& tensor) const;

    // Conversions of float32 / float16 / bfloat16 tensors; other types throw ModelLoadError.
    // The target must hold elementCount() values. The source pages are dropped from memory
    // afterwards, so converting a whole checkpoint does not keep two copies resident.
    void copyAsFloat32(const Tensor& tensor, float* target) const;
    void copyAsBFloat16(const Tensor& tensor, std::uint16_t* target) const;
    std::vector<float> toFloat32(const std::string& name) const;
    std::vector<std::uint16_t> toBFloat16(const std::string& name) const;

    static std::size_t storedSize(StoredType type);

private:
    void parseHeader(std::size_t fileSize);
    [[noreturn]] void fail(const std::string& problem) const;
    void releasePages(const Tensor& tensor) const;

    std::string path_;
    void* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
    const std::uint8_t* dataStart_ = nullptr;
    std::map<std::string, Tensor> tensors_;
    std::map<std::string, std::string> metadata_;
};
