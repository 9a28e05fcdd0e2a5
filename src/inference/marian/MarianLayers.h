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

    // keyRows: the row count the key/value products are tuned for.
    MarianAttentionWeights(const SafeTensors& file, const std::string& prefix,
                           const std::string& normName, std::int64_t modelSize, float epsilon,
                           DataType type, std::int64_t queryRows, std::int64_t keyRows);
};

struct MarianFeedForwardWeights {
    Linear expand, contract;
    LayerNorm norm;

    MarianFeedForwardWeights(const SafeTensors& file, const std::string& prefix,
                             std::int64_t modelSize, std::int64_t ffnSize, float epsilon,
                             DataType type, std::int64_t rows);
};
