/*
 * Loads a torch checkpoint by memory-mapping the file read-only and telling from its first bytes
 * whether it uses the zip layout or the legacy layout of consecutive pickles followed by raw
 * storages. Both paths produce a StateDict from TorchPickle and a lookup from storage key to bytes
 * in the mapping. attach checks those bytes against the declared element counts and then points
 * each tensor at its storage. Tensors keep views into the mapping, so they are usable only while
 * the checkpoint lives; the destructor unmaps it. The static bytes and byteSize work from a
 * tensor's shape, stride and offset to copy its elements out in row-major order.
 */
#include "inference/formats/TorchCheckpoint.h"

#include "inference/common/ModelLoadError.h"
#include "inference/formats/StoredZip.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

TorchCheckpoint::TorchCheckpoint(std::string path) : path_(std::move(path))
{
    const int descriptor = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw ModelLoadError(path_ + ": cannot open: " + std::strerror(errno));
    struct stat status {};
    // Only regular files are mapped, so st_size is a real file length; a directory or device is
    // refused here.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        throw ModelLoadError(path_ + ": not a regular file");
    }
    mappingSize_ = std::size_t(status.st_size);
    // A zero-length mmap fails, so an empty file is left unmapped with mapping_ null; read then
    // sees an empty view and refuses it as not a checkpoint.
    if (mappingSize_ > 0) {
        mapping_ = ::mmap(nullptr, mappingSize_, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapping_ == MAP_FAILED) {
            mapping_ = nullptr;
            ::close(descriptor);
            throw ModelLoadError(path_ + ": cannot map: " + std::strerror(errno));
        }
    }
    ::close(descriptor);
    // A destructor does not run when a constructor throws, so the mapping is released here; load
    // errors are rethrown with the path in front, others unchanged.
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

namespace {

// The legacy format opens with two fixed pickles: torch's magic number and format version 1001.
const std::string_view legacyStart("\x80\x02\x8a\x0a\x6c\xfc\x9c\x46\xf9\x20\x6a\xa8\x50\x19."
                                   "\x80\x02M\xe9\x03.", 21);

} // namespace

void TorchCheckpoint::read()
{
    const std::string_view bytes(static_cast<const char*>(mapping_), mappingSize_);
    if (bytes.substr(0, 4) == "PK\x03\x04")
        readZip();
    else if (bytes.substr(0, legacyStart.size()) == legacyStart)
        readLegacy();
    else
        throw ModelLoadError("not a torch checkpoint");
}

void TorchCheckpoint::readZip()
{
    const StoredZip zip(static_cast<const std::uint8_t*>(mapping_), mappingSize_);
    // Everything lies in one top folder, named after the file torch first wrote.
    std::string folder;
    for (const auto& [name, bytes] : zip.entries()) {
        const std::size_t slash = name.find('/');
        // Matches data.pkl directly under the first folder: "model/data.pkl" gives folder
        // "model/", while "a/b/data.pkl" does not match.
        if (slash != std::string::npos && name.substr(slash) == "/data.pkl") {
            if (!folder.empty())
                throw ModelLoadError("more than one data.pkl");
            folder = name.substr(0, slash + 1);
        }
    }
    if (folder.empty())
        throw ModelLoadError("no data.pkl: not a torch checkpoint");
    // An archive without a byteorder entry is read as little-endian; for any other value only its
    // first 16 bytes go into the message.
    if (const auto* order = zip.find(folder + "byteorder"); order && *order != "little")
        throw ModelLoadError("byte order " + std::string(order->substr(0, 16)) + " is not read");
    // The data.pkl lookup cannot come back null, because folder was taken from that entry's own
    // name; each storage is the entry data/<key> under the same folder.
    attach(TorchPickle::read(*zip.find(folder + "data.pkl")), [&](const std::string& key) {
        const auto* bytes = zip.find(folder + "data/" + key);
        if (!bytes)
            throw ModelLoadError("data/" + key + " is missing");
        return *bytes;
    });
}

// After the fixed start: the system information, the state dict, the sorted storage keys, then
// each storage in that order as its element count (8 bytes) and its bytes.
void TorchCheckpoint::readLegacy()
{
    std::string_view rest = std::string_view(static_cast<const char*>(mapping_), mappingSize_)
                                .substr(legacyStart.size());
    std::size_t end = 0;
    // The system-information pickle must say little_endian; end receives where that pickle
    // stopped, so the next one is read from there.
    if (!TorchPickle::readLittleEndian(rest, end))
        throw ModelLoadError("not saved little-endian");
    rest.remove_prefix(end);
    TorchPickle::StateDict state = TorchPickle::read(rest);
    rest.remove_prefix(state.end);
    const std::vector<std::string> keys = TorchPickle::readKeys(rest, end);
    rest.remove_prefix(end);
    std::map<std::string, std::string_view> storages;
    for (const std::string& key : keys) {
        const auto declared = state.storages.find(key);
        if (declared == state.storages.end())
            throw ModelLoadError("storage " + key + " is not used by the state dict");
        // Each storage opens with its element count as 8 little-endian bytes: bytes 10 00 00 00 00
        // 00 00 00 give 16.
        if (rest.size() < 8)
            throw ModelLoadError("truncated before storage " + key);
        std::uint64_t count = 0;
        for (int i = 7; i >= 0; --i)
            count = (count << 8) | std::uint8_t(rest[std::size_t(i)]);
        rest.remove_prefix(8);
        const std::size_t element = SafeTensors::storedSize(declared->second.type);
        // Dividing rest.size() by the element size, rather than multiplying the count, keeps a
        // huge count from overflowing; 16 float16 elements need 32 bytes.
        if (count != std::uint64_t(declared->second.elements) || count > rest.size() / element)
            throw ModelLoadError("storage " + key + " is truncated or not the size declared");
        if (!storages.emplace(key, rest.substr(0, count * element)).second)
            throw ModelLoadError("storage " + key + " is listed twice");
        rest.remove_prefix(count * element);
    }
    // A storage the state dict declares but the key list never named is not in storages, so the
    // lookup in attach reports it missing.
    attach(std::move(state), [&](const std::string& key) {
        const auto found = storages.find(key);
        if (found == storages.end())
            throw ModelLoadError("storage " + key + " is missing");
        return found->second;
    });
}

void TorchCheckpoint::attach(TorchPickle::StateDict state,
                             const std::function<std::string_view(const std::string& key)>& bytesOf)
{
    // Every declared storage is checked once, before any tensor points at it. The first comparison
    // bounds elements so the product cannot overflow, and the second demands an exact fit: 6
    // float32 elements need exactly 24 bytes.
    for (const auto& [key, storage] : state.storages) {
        const std::string_view bytes = bytesOf(key);
        const std::size_t element = SafeTensors::storedSize(storage.type);
        if (std::uint64_t(storage.elements) > bytes.size() / element
            || std::uint64_t(storage.elements) * element != bytes.size())
            throw ModelLoadError("storage " + key + " holds " + std::to_string(bytes.size())
                                 + " bytes, not " + std::to_string(storage.elements) + " elements");
    }
    for (Tensor& tensor : state.tensors)
        tensor.storage = bytesOf(tensor.storageKey);
    // From here the tensors' storage views point into mapping_, which the destructor unmaps.
    tensors_ = std::move(state.tensors);
}

// Multiplies the shape's sizes and then the element size: shape (2,3) of float16 gives 12 bytes, a
// shape with a zero gives 0, and an empty shape gives one element.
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
    // An empty tensor returns before the storage pointer is used.
    if (out.empty())
        return out;
    const auto* storage = reinterpret_cast<const std::uint8_t*>(tensor.storage.data());
    // Walks the indices in row-major order; contiguous tensors copy in one piece.
    const std::size_t dimensions = tensor.shape.size();
    bool contiguous = true;
    std::int64_t expected = 1;
    // Contiguous means each stride equals the product of the later sizes; size-1 dimensions are
    // skipped because their stride never moves the position. Shape (2,3) needs strides (3,1).
    for (std::size_t i = dimensions; i-- > 0;) {
        if (tensor.shape[i] != 1 && tensor.stride[i] != expected)
            contiguous = false;
        expected *= tensor.shape[i];
    }
    if (contiguous) {
        // tensor.offset counts elements, so it is scaled to bytes before the copy.
        std::memcpy(out.data(), storage + std::size_t(tensor.offset) * element, out.size());
        return out;
    }
    // Otherwise index runs like an odometer over the shape, last dimension fastest, and each
    // element sits at offset plus the sum of index times stride. Shape (2,3) with strides (1,2), a
    // transposed view, reads elements 0, 2, 4, 1, 3, 5.
    std::vector<std::int64_t> index(dimensions, 0);
    for (std::size_t written = 0; written < out.size(); written += element) {
        std::int64_t at = tensor.offset;
        for (std::size_t i = 0; i < dimensions; ++i)
            at += index[i] * tensor.stride[i];
        std::memcpy(out.data() + written, storage + std::size_t(at) * element, element);
        // Increments the last index and carries into earlier dimensions each time one reaches its
        // size.
        for (std::size_t i = dimensions; i-- > 0;) {
            if (++index[i] < tensor.shape[i])
                break;
            index[i] = 0;
        }
    }
    return out;
}
