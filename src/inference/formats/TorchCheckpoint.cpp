#include "inference/formats/TorchCheckpoint.h"

#include "inference/common/ModelLoadError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

TorchCheckpoint::TorchCheckpoint(std::string path) : path_(std::move(path))
{
    const int descriptor = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw ModelLoadError(path_ + ": cannot open: " + std::strerror(errno));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw ModelLoadError(path_ + ": not a regular file");
    }
    mappingSize_ = std::size_t(status.st_size);
    if (mappingSize_ > 0) {
        mapping_ = ::mmap(nullptr, mappingSize_, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapping_ == MAP_FAILED) {
            mapping_ = nullptr;
            ::close(descriptor);
            throw ModelLoadError(path_ + ": cannot map: " + std::strerror(errno));
        }
    }
    ::close(descriptor);
    try {
        read();
    } catch (const ModelLoadError& error) {
        if (mapping_)
            ::munmap(mapping_, mappingSize_);
        throw ModelLoadError(path_ + ": " + error.what());
    } catch (...) {
        if (mapping_)
            ::munmap(mapping_, mappingSize_);
        throw;
    }
}

TorchCheckpoint::~TorchCheckpoint()
{
    if (mapping_)
        ::munmap(mapping_, mappingSize_);
}

void TorchCheckpoint::read()
{
    if (mappingSize_ < 4 || std::memcmp(mapping_, "PK\x03\x04", 4) != 0)
        throw ModelLoadError("not a zip-format torch checkpoint (the legacy format is not read)");
    const StoredZip zip(static_cast<const std::uint8_t*>(mapping_), mappingSize_);
    // Everything lies in one top folder, named after the file torch first wrote.
    std::string folder;
    for (const auto& [name, bytes] : zip.entries()) {
        const std::size_t slash = name.find('/');
        if (slash != std::string::npos && name.substr(slash) == "/data.pkl") {
            if (!folder.empty())
                throw ModelLoadError("more than one data.pkl");
            folder = name.substr(0, slash + 1);
        }
    }
    if (folder.empty())
        throw ModelLoadError("no data.pkl: not a torch checkpoint");
    if (const auto* order = zip.find(folder + "byteorder"); order && *order != "little")
        throw ModelLoadError("byte order " + std::string(order->substr(0, 16)) + " is not read");
    tensors_ = TorchPickle::read(*zip.find(folder + "data.pkl"), [&](const std::string& key) {
        const auto* bytes = zip.find(folder + "data/" + key);
        if (!bytes)
            throw ModelLoadError("data/" + key + " is missing");
        return *bytes;
    });
}

std::size_t TorchCheckpoint::byteSize(const Tensor& tensor)
{
    std::size_t count = 1;
    for (std::int64_t size : tensor.shape)
        count *= std::size_t(size); // bounded by the storage when read
    return count * SafeTensors::storedSize(tensor.type);
}

std::vector<std::uint8_t> TorchCheckpoint::bytes(const Tensor& tensor)
{
    const std::size_t element = SafeTensors::storedSize(tensor.type);
    std::vector<std::uint8_t> out(byteSize(tensor));
    if (out.empty())
        return out;
    const auto* storage = reinterpret_cast<const std::uint8_t*>(tensor.storage.data());
    // Walks the indices in row-major order; contiguous tensors copy in one piece.
    const std::size_t dimensions = tensor.shape.size();
    bool contiguous = true;
    std::int64_t expected = 1;
    for (std::size_t i = dimensions; i-- > 0;) {
        if (tensor.shape[i] != 1 && tensor.stride[i] != expected)
            contiguous = false;
        expected *= tensor.shape[i];
    }
    if (contiguous) {
        std::memcpy(out.data(), storage + std::size_t(tensor.offset) * element, out.size());
        return out;
    }
    std::vector<std::int64_t> index(dimensions, 0);
    for (std::size_t written = 0; written < out.size(); written += element) {
        std::int64_t at = tensor.offset;
        for (std::size_t i = 0; i < dimensions; ++i)
            at += index[i] * tensor.stride[i];
        std::memcpy(out.data() + written, storage + std::size_t(at) * element, element);
        for (std::size_t i = dimensions; i-- > 0;) {
            if (++index[i] < tensor.shape[i])
                break;
            index[i] = 0;
        }
    }
    return out;
}
