#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SafeTensors;

// Sizes read from a model's configuration, checked against the tensors that hold them before
// anything is sized from them. A mismatch is a ModelLoadError naming the configuration key.
namespace ConfigSizes {

struct Size {
    const char* key; // nullptr: fixed by the architecture
    std::int64_t value;
};

// The tensor must exist with these sizes. configName: the file the keys come from.
void expectShape(const SafeTensors& file, const std::string& tensor, const std::vector<Size>& sizes,
                 const std::string& configName);

// Exactly count layers are stored: "<prefix>N<suffix>" exists for N below count, not at count.
void expectLayers(const SafeTensors& file, const std::string& prefix, const std::string& suffix,
                  const Size& count, const std::string& configName);

} // namespace ConfigSizes
