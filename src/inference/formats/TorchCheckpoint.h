#pragma once

#include "inference/formats/TorchPickle.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A torch checkpoint ("pytorch_model.bin") holding a state dict, in torch's zip format or the
// older one (pickles followed by the storages): read through TorchPickle, so nothing in it is
// ever executed. The file is memory-mapped; tensors point into the mapping. Failures throw
// ModelLoadError naming the file and the problem.
class TorchCheckpoint {
public:
    using Tensor = TorchPickle::Tensor;

    explicit TorchCheckpoint(std::string path);
    ~TorchCheckpoint();
    TorchCheckpoint(const TorchCheckpoint&) = delete;
    TorchCheckpoint& operator=(const TorchCheckpoint&) = delete;

    const std::string& path() const { return path_; }
    const std::vector<Tensor>& tensors() const { return tensors_; }

    // The tensor's elements in row-major order, as stored (no type conversion).
    static std::vector<std::uint8_t> bytes(const Tensor& tensor);
    static std::size_t byteSize(const Tensor& tensor);

private:
    void read();
    void readZip();
    void readLegacy();
    // Points each tensor at its storage's bytes, which must be the size its pickle declared.
    void attach(TorchPickle::StateDict state,
                const std::function<std::string_view(const std::string& key)>& bytesOf);

    std::string path_;
    void* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
    std::vector<Tensor> tensors_;
};
