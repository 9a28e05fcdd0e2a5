#pragma once

#include "inference/common/ActivationBuffer.h"
#include "inference/common/Attention.h"
#include "inference/marian/MarianEmbeddings.h"
#include "inference/marian/MarianLayers.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The encoder stack. Runs on the source ids alone: padding positions would be masked out of
// every attention, so leaving them away gives the same hidden states for the real tokens.
class MarianEncoder {
public:
    // The row count the encoder's products, and the decoder's cross-attention, are tuned for:
    // a typical sentence.
    static constexpr std::int64_t typicalSourceRows = 32;

    MarianEncoder(const SafeTensors& file, const MarianNetworkConfig& config,
                  const MarianEmbeddings& embeddings, DataType type);

    // Hidden states of the ids, [ids x modelSize] float32.
    std::vector<float> encode(const std::vector<int>& ids);

private:
    struct Layer {
        MarianAttentionWeights attention;
        MarianFeedForwardWeights feedForward;
    };

    const MarianNetworkConfig& config_;
    const MarianEmbeddings& embeddings_;
    DataType type_;
    std::vector<Layer> layers_;
    std::optional<LayerNorm> finalNorm_;
    Attention attention_;
    ActivationBuffer normed_, queries_, keys_, values_, context_, expanded_;
};
