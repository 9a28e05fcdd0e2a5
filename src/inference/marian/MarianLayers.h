#pragma once

#include "inference/common/LayerNorm.h"
#include "inference/common/Linear.h"
#include "inference/formats/SafeTensors.h"

#include <string>

// The weights of one attention block and one feed-forward block, read under a tensor prefix
// such as "model.encoder.layers.0.self_attn". Shared by the encoder and decoder layers.
struct MarianAttentionWeights {
    Linear query, key, value, out;
    LayerNorm norm;

    // queries: how the query and output projections are held; keys: the key and value ones.
    MarianAttentionWeights(const SafeTensors& file, const std::string& prefix,
                           const std::string& normName, std::int64_t modelSize, float epsilon,
                           const Linear::Options& queries, const Linear::Options& keys);
};

struct MarianFeedForwardWeights {
    Linear expand, contract;
    LayerNorm norm;

    MarianFeedForwardWeights(const SafeTensors& file, const std::string& prefix,
                             std::int64_t modelSize, std::int64_t ffnSize, float epsilon,
                             const Linear::Options& options);
};
