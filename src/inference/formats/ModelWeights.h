#pragma once

#include "inference/formats/SafeTensors.h"

#include <memory>
#include <string>

// The weights of a model folder: "model.safetensors", or where there is none, the upstream
// "pytorch_model.bin". A torch checkpoint is converted once into "Compiled/model.safetensors",
// marked with the checkpoint's size and modification time; later loads map that copy, and a
// copy that is stale, damaged or unreadable is written again. Throws ModelLoadError.
namespace ModelWeights {

std::unique_ptr<SafeTensors> open(const std::string& folder);

// The prepared copy of a folder's "pytorch_model.bin".
std::string compiledPath(const std::string& folder);

} // namespace ModelWeights
