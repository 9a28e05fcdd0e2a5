// A safetensors file of arbitrary bytes: the header must be rejected with ModelLoadError or
// describe tensors that lie wholly inside the file, so reading every tensor stays in bounds.
#include "inference/common/ModelLoadError.h"
#include "inference/formats/SafeTensors.h"
#include "support/FuzzWorkspace.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = FuzzWorkspace::write("model.safetensors", data, size);
    try {
        const SafeTensors file(path.string());
        for (const std::string& name : file.names()) {
            const SafeTensors::Tensor& tensor = file.expect(name, file.tensor(name).shape);
            if (tensor.byteSize > size || tensor.elementCount() < 0)
                std::abort();
            const auto* bytes = static_cast<const std::uint8_t*>(file.data(tensor));
            volatile std::uint8_t sum = 0;
            for (std::size_t i = 0; i < tensor.byteSize; ++i)
                sum = std::uint8_t(sum + bytes[i]);
            try {
                std::vector<float> values(std::size_t(tensor.elementCount()));
                file.copyAsFloat32(tensor, values.data());
                std::vector<std::uint16_t> halves(std::size_t(tensor.elementCount()));
                file.copyAsBFloat16(tensor, halves.data());
            } catch (const ModelLoadError&) {
                // Not a floating-point tensor.
            }
        }
    } catch (const ModelLoadError&) {
    }
    return 0;
}
