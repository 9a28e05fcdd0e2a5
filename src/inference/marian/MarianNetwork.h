#pragma once

#include "inference/common/DataType.h"
#include "inference/marian/MarianDecoder.h"
#include "inference/marian/MarianEmbeddings.h"
#include "inference/marian/MarianEncoder.h"
#include "inference/marian/MarianNetworkConfig.h"

#include <memory>
#include <string>
#include <vector>

// One encoder-decoder translation model loaded from a folder holding the Hugging Face
// "config.json" and "model.safetensors". The weights are copied into the compute type at load;
// the file is not kept open. Not thread-safe: one caller at a time.
class MarianNetwork {
public:
    // Throws ModelLoadError naming the file and the problem. As the application loads it: the
    // default compute type with an int8 decoder.
    explicit MarianNetwork(const std::string& folder);
    // int8Decoder: the decoder's per-token layers and the output projection hold int8 rows
    // with a scale per row (Linear::Layout::int8), multiplied by int8 inputs: a quarter of
    // float32's bytes to read per token, under half the time per sentence, and the reference
    // models' greedy tokens on every step (TranslationReference). false is the reference path.
    MarianNetwork(const std::string& folder, DataType computeType, bool int8Decoder = false);
    ~MarianNetwork();

    // float32 for small models, where bfloat16 gains nothing; the CPU's preferred type else.
    static DataType defaultComputeType(const MarianNetworkConfig& config);

    // Encodes the source ids and prepares the decoder for at most capacity tokens.
    void start(const std::vector<int>& sourceIds, std::int64_t capacity);
    // Feeds the next decoder token; the logits of its position, [vocabSize()], valid until the
    // next call.
    const std::vector<float>& step(int token);

    const MarianNetworkConfig& config() const { return config_; }
    std::int64_t vocabSize() const { return embeddings_->vocabSize(); }
    DataType computeType() const { return computeType_; }

private:
    MarianNetworkConfig config_;
    DataType computeType_;
    std::unique_ptr<MarianEmbeddings> embeddings_;
    std::unique_ptr<MarianEncoder> encoder_;
    std::unique_ptr<MarianDecoder> decoder_;
};
