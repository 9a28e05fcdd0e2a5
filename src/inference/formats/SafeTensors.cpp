/*
 * Maps a safetensors file read-only and validates its whole header up front, keeping one Tensor
 * record per name in a sorted map. The layout is an 8-byte little-endian header length, the JSON
 * header, then a data section to which every tensor offset is relative. Accessors return pointers
 * into the mapping, which lives until the object is destroyed. The conversion methods copy a
 * tensor into float32 or bfloat16 storage and then release the tensor's source pages.
 */
#include "inference/formats/SafeTensors.h"

#include "inference/common/HalfFloat.h"
#include "inference/common/ModelLoadError.h"
#include "inference/common/Parallel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Real headers are a few hundred kilobytes; anything far larger is corrupt.
constexpr std::uint64_t maxHeaderSize = 100u << 20;

// Returns false for an unknown name and leaves type untouched.
bool parseStoredType(const std::string& name, SafeTensors::StoredType& type)
{
    using T = SafeTensors::StoredType;
    static const std::map<std::string, T> names = {
        {"F32", T::float32}, {"F16", T::float16}, {"BF16", T::bfloat16}, {"F64", T::float64},
        {"I64", T::int64},   {"I32", T::int32},   {"I16", T::int16},     {"I8", T::int8},
        {"U8", T::uint8},    {"BOOL", T::boolean},
    };
    const auto found = names.find(name);
    if (found == names.end())
        return false;
    type = found->second;
    return true;
}

// memcpy with null pointers is undefined even for zero bytes, and the storage of an empty
// tensor (a vector's data()) is null.
void copyBytes(void* target, const void* source, std::size_t bytes)
{
    if (bytes != 0)
        std::memcpy(target, source, bytes);
}

// Tensors need not start at a multiple of their element size, and reading such data in place
// is undefined; it is copied to aligned storage first.
template <typename T>
const T* alignedData(const void* data, std::size_t count, std::vector<T>& storage)
{
    // An aligned source is read in place; only a misaligned one costs a copy.
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) == 0)
        return static_cast<const T*>(data);
    storage.resize(count);
    copyBytes(storage.data(), data, count * sizeof(T));
    return storage.data();
}

} // namespace

// An empty shape (a scalar) gives 1. The header check guarantees that the product fits in int64.
std::int64_t SafeTensors::Tensor::elementCount() const
{
    std::int64_t count = 1;
    for (std::int64_t dimension : shape)
        count *= dimension;
    return count;
}

// The default case covers the one-byte types int8, uint8 and boolean.
std::size_t SafeTensors::storedSize(StoredType type)
{
    switch (type) {
    case StoredType::float64:
    case StoredType::int64:
        return 8;
    case StoredType::float32:
    case StoredType::int32:
        return 4;
    case StoredType::float16:
    case StoredType::bfloat16:
    case StoredType::int16:
        return 2;
    default:
        return 1;
    }
}

SafeTensors::SafeTensors(std::string path) : path_(std::move(path))
{
    const int descriptor = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        fail(std::string("cannot open: ") + std::strerror(errno));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        fail("not a regular file");
    }
    const std::size_t fileSize = std::size_t(status.st_size);
    // Also guarantees that fileSize - 8 in parseHeader cannot wrap around.
    if (fileSize < 8) {
        ::close(descriptor);
        fail("truncated: the file is shorter than its 8-byte header length");
    }
    // The mapping stays valid after the descriptor is closed on the next line.
    mapping_ = ::mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE, descriptor, 0);
    ::close(descriptor);
    if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        fail(std::string("cannot map: ") + std::strerror(errno));
    }
    mappingSize_ = fileSize;
    // The destructor does not run when a constructor throws, so the mapping is released here
    // instead.
    try {
        parseHeader(fileSize);
    } catch (...) {
        ::munmap(mapping_, mappingSize_);
        mapping_ = nullptr;
        throw;
    }
}

SafeTensors::~SafeTensors()
{
    if (mapping_)
        ::munmap(mapping_, mappingSize_);
}

void SafeTensors::fail(const std::string& problem) const
{
    throw ModelLoadError(path_ + ": " + problem);
}

void SafeTensors::parseHeader(std::size_t fileSize)
{
    const auto* bytes = static_cast<const std::uint8_t*>(mapping_);
    std::uint64_t headerSize = 0;
    // Reads the length as little-endian: the bytes 10 00 00 00 00 00 00 00 give 16.
    for (int i = 7; i >= 0; --i)
        headerSize = (headerSize << 8) | bytes[i];
    // Rejects a length above 100 MiB or beyond the file before any JSON is parsed.
    if (headerSize > maxHeaderSize || headerSize > fileSize - 8)
        fail("truncated or corrupt: header length " + std::to_string(headerSize) +
             " does not fit in the file of " + std::to_string(fileSize) + " bytes");

    nlohmann::json header;
    try {
        header = nlohmann::json::parse(bytes + 8, bytes + 8 + headerSize);
    } catch (const nlohmann::json::exception& error) {
        fail(std::string("corrupt header: ") + error.what());
    }
    if (!header.is_object())
        fail("corrupt header: not a JSON object");

    // Offsets in data_offsets count from here, just past the header.
    dataStart_ = bytes + 8 + headerSize;
    const std::size_t dataSize = fileSize - 8 - headerSize;
    std::vector<const Tensor*> byOffset;

    // Values in __metadata__ that are not strings are dropped.
    for (const auto& [name, entry] : header.items()) {
        if (name == "__metadata__") {
            if (!entry.is_object())
                fail("corrupt header: __metadata__ is not an object");
            for (const auto& [key, value] : entry.items())
                if (value.is_string())
                    metadata_[key] = value.get<std::string>();
            continue;
        }
        const std::string where = "tensor \"" + name + "\": ";
        if (!entry.is_object() || !entry.contains("dtype") || !entry.contains("shape") ||
            !entry.contains("data_offsets"))
            fail(where + "entry needs dtype, shape and data_offsets");
        Tensor tensor;
        tensor.name = name;
        const auto& dtype = entry["dtype"];
        if (!dtype.is_string() || !parseStoredType(dtype.get<std::string>(), tensor.type))
            fail(where + "unknown dtype " + dtype.dump());

        const auto& shape = entry["shape"];
        if (!shape.is_array())
            fail(where + "shape is not a list");
        // count is the element product. Overflow is recorded rather than checked at the end,
        // because a later zero would hide it: for [2^62, 4, 0], 2^62 × 4 exceeds int64 and is
        // flagged even though the product is 0.
        std::uint64_t count = 1;
        bool overflow = false;
        for (const auto& dimension : shape) {
            // Negative dimensions are rejected before the unsigned read below.
            if (!dimension.is_number_integer() || dimension.get<std::int64_t>() < 0)
                fail(where + "shape holds " + dimension.dump() + ", not a size");
            const auto value = dimension.get<std::uint64_t>();
            // Every partial product must fit elementCount()'s signed count, even when a later
            // zero makes the tensor empty.
            if (value != 0 && count > std::uint64_t(std::numeric_limits<std::int64_t>::max()) / value)
                overflow = true;
            count *= value;
            tensor.shape.push_back(std::int64_t(value));
        }
        const std::uint64_t elementBytes = storedSize(tensor.type);
        // count × elementBytes must fit in uint64 for the byte comparison further down.
        if (overflow || count > std::numeric_limits<std::uint64_t>::max() / elementBytes)
            fail(where + "shape is too large");

        const auto& offsets = entry["data_offsets"];
        // Negative offsets parse as signed integers and fail is_number_unsigned.
        if (!offsets.is_array() || offsets.size() != 2 || !offsets[0].is_number_unsigned() ||
            !offsets[1].is_number_unsigned())
            fail(where + "data_offsets must be two non-negative integers");
        const auto begin = offsets[0].get<std::uint64_t>();
        const auto end = offsets[1].get<std::uint64_t>();
        // end ≤ dataSize keeps every tensor byte inside the mapping.
        if (begin > end || end > dataSize)
            fail(where + "data [" + std::to_string(begin) + ", " + std::to_string(end) +
                 ") lies outside the " + std::to_string(dataSize) +
                 " data bytes (truncated file?)");
        // The data range must match the shape exactly: an F16 tensor of shape [3, 4] needs end -
        // begin = 24.
        if (end - begin != count * elementBytes)
            fail(where + "shape needs " + std::to_string(count * elementBytes) +
                 " bytes but data_offsets give " + std::to_string(end - begin));
        tensor.offset = begin;
        tensor.byteSize = end - begin;
        // Records in a std::map keep their addresses as more are inserted, so the pointers
        // gathered in byOffset stay valid.
        auto [stored, inserted] = tensors_.emplace(name, std::move(tensor));
        if (!inserted)
            fail(where + "appears twice");
        // An empty tensor holds no bytes to share, and between two that do it would hide them
        // from each other.
        if (stored->second.byteSize != 0) byOffset.push_back(&stored->second);
    }

    // After sorting by offset, only neighbours need comparing: [0, 8) and [4, 12) overlap because
    // 0 + 8 > 4.
    std::sort(byOffset.begin(), byOffset.end(),
              [](const Tensor* a, const Tensor* b) { return a->offset < b->offset; });
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
        const Tensor& previous = *byOffset[i - 1];
        if (previous.offset + previous.byteSize > byOffset[i]->offset)
            fail("tensors \"" + previous.name + "\" and \"" + byOffset[i]->name + "\" overlap");
    }
}

bool SafeTensors::contains(const std::string& name) const
{
    return tensors_.count(name) != 0;
}

const SafeTensors::Tensor& SafeTensors::tensor(const std::string& name) const
{
    const auto found = tensors_.find(name);
    if (found == tensors_.end())
        fail("tensor \"" + name + "\" is missing");
    return found->second;
}

// The map yields names in sorted order, not in header order.
std::vector<std::string> SafeTensors::names() const
{
    std::vector<std::string> result;
    for (const auto& entry : tensors_)
        result.push_back(entry.first);
    return result;
}

// The message shows both shapes, for example "has shape [2, 3], expected [3, 2]".
const SafeTensors::Tensor& SafeTensors::expect(const std::string& name,
                                               const std::vector<std::int64_t>& shape) const
{
    const Tensor& found = tensor(name);
    if (found.shape != shape) {
        auto text = [](const std::vector<std::int64_t>& dims) {
            std::string result = "[";
            for (std::size_t i = 0; i < dims.size(); ++i)
                result += (i ? ", " : "") + std::to_string(dims[i]);
            return result + "]";
        };
        fail("tensor \"" + name + "\" has shape " + text(found.shape) + ", expected " +
             text(shape));
    }
    return found;
}

// The offset was checked against the data size when the file was opened.
const void* SafeTensors::data(const Tensor& tensor) const
{
    return dataStart_ + tensor.offset;
}

// Rounds begin up and end down to page boundaries. With 4096-byte pages, begin 5000 and end 20000
// give first 8192 and last 16384, so two pages are dropped. The mapping is private and never
// written, so later reads fetch those pages from the file again.
void SafeTensors::releasePages(const Tensor& tensor) const
{
    const auto pageSize = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto begin = std::uintptr_t(data(tensor));
    const auto end = begin + tensor.byteSize;
    // Only whole pages inside this tensor; neighbours may still be needed.
    const auto first = (begin + pageSize - 1) & ~(pageSize - 1);
    const auto last = end & ~(pageSize - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

// float32 is copied bytewise, which needs no alignment. The half types go through alignedData
// before widening. Any other type throws before pages are released.
void SafeTensors::copyAsFloat32(const Tensor& tensor, float* target) const
{
    const std::size_t count = std::size_t(tensor.elementCount());
    switch (tensor.type) {
    case StoredType::float32:
        copyBytes(target, data(tensor), count * sizeof(float));
        break;
    case StoredType::float16:
    case StoredType::bfloat16: {
        std::vector<std::uint16_t> storage;
        HalfFloat::toFloat32(alignedData(data(tensor), count, storage),
                             tensor.type == StoredType::bfloat16, target, count);
        break;
    }
    default:
        fail("tensor \"" + tensor.name + "\" is not a floating-point tensor");
    }
    releasePages(tensor);
}

// float16 has no direct route to bfloat16, so each value is widened to float32 and then rounded,
// split across threads in chunks of 65536 elements.
void SafeTensors::copyAsBFloat16(const Tensor& tensor, std::uint16_t* target) const
{
    const std::size_t count = std::size_t(tensor.elementCount());
    const void* source = data(tensor);
    switch (tensor.type) {
    case StoredType::bfloat16:
        copyBytes(target, source, count * 2);
        break;
    case StoredType::float16: {
        std::vector<std::uint16_t> storage;
        const std::uint16_t* half = alignedData(source, count, storage);
        Parallel::forRange(std::int64_t(count), 1 << 16, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t i = begin; i < end; ++i)
                target[i] = HalfFloat::toBFloat16(HalfFloat::fromFloat16(half[i]));
        });
        break;
    }
    case StoredType::float32: {
        std::vector<float> storage;
        HalfFloat::toBFloat16(alignedData(source, count, storage), target, count);
        break;
    }
    default:
        fail("tensor \"" + tensor.name + "\" is not a floating-point tensor");
    }
    releasePages(tensor);
}

// The result is sized from the shape, which matches the byte size checked on open.
std::vector<float> SafeTensors::toFloat32(const std::string& name) const
{
    const Tensor& found = tensor(name);
    std::vector<float> result(std::size_t(found.elementCount()));
    copyAsFloat32(found, result.data());
    return result;
}

std::vector<std::uint16_t> SafeTensors::toBFloat16(const std::string& name) const
{
    const Tensor& found = tensor(name);
    std::vector<std::uint16_t> result(std::size_t(found.elementCount()));
    copyAsBFloat16(found, result.data());
    return result;
}
