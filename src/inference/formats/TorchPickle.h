#pragma once

#include "inference/formats/SafeTensors.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Reads the pickle of a torch state dict ("data.pkl") without running any of it: only the
// opcodes a saved state dict uses are understood, and only the globals that rebuild tensors
// (an OrderedDict, _rebuild_tensor_v2 and the float32/float16/bfloat16 storages) are accepted.
// Every tensor is checked to lie inside its storage. Anything else throws ModelLoadError.
namespace TorchPickle {

struct Tensor {
    std::string name;
    SafeTensors::StoredType type = SafeTensors::StoredType::float32;
    std::vector<std::int64_t> shape;
    std::vector<std::int64_t> stride; // in elements
    std::int64_t offset = 0;          // in elements, from the start of the storage
    std::string_view storage;         // the storage's bytes
};

// The bytes of the storage with this key ("data/<key>" in the archive); throws ModelLoadError
// when there is none.
using StorageLookup = std::function<std::string_view(const std::string& key)>;

// The tensors of the state dict, in the order they were saved.
std::vector<Tensor> read(std::string_view pickle, const StorageLookup& storage);

} // namespace TorchPickle
