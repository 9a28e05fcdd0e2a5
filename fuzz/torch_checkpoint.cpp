// A torch checkpoint of arbitrary bytes: it must be refused with ModelLoadError or yield tensors
// that lie wholly inside their storages, so copying every tensor stays in bounds.
#include "inference/common/ModelLoadError.h"
#include "inference/formats/TorchCheckpoint.h"
#include "support/FuzzWorkspace.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto path = FuzzWorkspace::write("pytorch_model.bin", data, size);
    try {
        const TorchCheckpoint file(path.string());
        for (const TorchCheckpoint::Tensor& tensor : file.tensors()) {
            if (TorchCheckpoint::byteSize(tensor) > tensor.storage.size())
                std::abort();
            const std::vector<std::uint8_t> bytes = TorchCheckpoint::bytes(tensor);
            volatile std::uint8_t sum = 0;
            for (std::uint8_t byte : bytes)
                sum = std::uint8_t(sum + byte);
        }
    } catch (const ModelLoadError&) {
    }
    return 0;
}
