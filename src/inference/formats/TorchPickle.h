#pragma once

#include "inference/formats/SafeTensors.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Reads the pickle of a torch state dict ("data.pkl") without running any of it: only the
// opcodes a saved state dict uses are understood, and only the globals that rebuild tensors
// (an OrderedDict, _rebuild_tensor_v2 and the float32/float16/bfloat16 storages) are accepted.
// Every tensor is checked to lie inside its storage's declared size; the caller checks that the
// storage's bytes have that size. Anything else throws ModelLoadError.
namespace TorchPickle {

struct Tensor {
    std::string name;
    SafeTensors::StoredType type = SafeTensors::StoredType::float32;
    std::vector<std::int64_t> shape;
    std::vector<std::int64_t> stride; // in elements
    std::int64_t offset = 0;          // in elements, from the start of the storage
    std::string storageKey;
    std::string_view storage;         // the storage's bytes, set by the caller
};

struct Storage {
    SafeTensors::StoredType type = SafeTensors::StoredType::float32;
    std::int64_t elements = 0; // as declared; every tensor lies inside
};

struct StateDict {
    std::vector<Tensor> tensors; // in the order they were saved
    std::map<std::string, Storage> storages;
    std::size_t end = 0; // just past the pickle's STOP
};

// The state dict pickled at the start of bytes.
StateDict read(std::string_view bytes);

// The legacy format's other pickles: the list of storage keys, and whether the sys_info dict
// says little-endian. end receives the offset just past the pickle.
std::vector<std::string> readKeys(std::string_view bytes, std::size_t& end);
bool readLittleEndian(std::string_view bytes, std::size_t& end);

} // namespace TorchPickle
