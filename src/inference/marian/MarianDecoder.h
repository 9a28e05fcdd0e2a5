#pragma once

#include "inference/common/ActivationBuffer.h"
#include "inference/common/Attention.h"
#include "inference/marian/MarianEmbeddings.h"
#include "inference/marian/MarianLayers.h"

#include <optional>
#include <vector>

// The decoder stack with a self-attention key/value cache and cross-attention keys/values
// computed once per source. Feeding one token at a time gives the same logits as running the
// whole causal sequence, since no position sees a later one.
class MarianDecoder {
public:
    // int8Steps: the per-token layers hold int8 rows (Linear::Layout::int8) multiplied by int8
    // inputs; the cross-attention keys and values, computed once per sentence, keep the
    // compute type.
    MarianDecoder(const SafeTensors& file, const MarianNetworkConfig& config,
                  const MarianEmbeddings& embeddings, DataType type, bool int8Steps);

    // Starts a sentence: encoderOutput is [sourceLength x modelSize]; capacity bounds the
    // number of tokens that step() may feed.
    void start(const std::vector<float>& encoderOutput, std::int64_t sourceLength,
               std::int64_t capacity);
    // Feeds the next token; returns the logits of its position, [vocabulary], valid until the
    // next call. Throws std::length_error when the capacity is used up.
    const std::vector<float>& step(int token);
    std::int64_t length() const { return length_; }

private:
    struct Layer {
        MarianAttentionWeights self;
        MarianAttentionWeights cross;
        MarianFeedForwardWeights feedForward;
        ActivationBuffer cachedKeys, cachedValues, crossKeys, crossValues;
    };

    const MarianNetworkConfig& config_;
    const MarianEmbeddings& embeddings_;
    DataType type_;
    std::vector<Layer> layers_;
    std::optional<LayerNorm> finalNorm_;
    Attention attention_;
    std::int64_t sourceLength_ = 0;
    std::int64_t capacity_ = 0;
    std::int64_t length_ = 0;
    int nonPad_ = 0;
    bool started_ = false;
    ActivationBuffer stream_, normed_, queries_, context_, expanded_;
    // Reused: a fresh vocabulary-sized vector per step costs page faults and zeroing.
    std::vector<float> logits_;
};
