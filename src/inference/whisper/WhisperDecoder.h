#pragma once

#include "inference/common/ActivationBuffer.h"
#include "inference/common/Attention.h"
#include "inference/common/LayerNorm.h"
#include "inference/common/Linear.h"
#include "inference/formats/SafeTensors.h"
#include "inference/whisper/WhisperConfig.h"

#include <memory>
#include <vector>

// The text decoder with learned positions, a self-attention key/value cache and
// cross-attention keys/values computed once per window. The output projection is
// proj_out.weight, or the token embedding when that is absent (tied weights).
class WhisperDecoder {
public:
    // int8Steps: the layers applied at every token (all but the cross-attention keys and
    // values, which see the whole encoder output once per window) hold int8 weights
    // (Linear::Layout::int8), multiplied by int8 inputs when int8Inputs is set; otherwise every
    // layer holds the compute type.
    WhisperDecoder(const SafeTensors& file, const WhisperConfig& config, DataType computeType,
                   bool int8Steps, bool int8Inputs);

    // Starts a window: computes the cross-attention keys and values of the encoder output
    // [rows x modelSize], rows at most sourcePositions, and empties the cache.
    void start(const std::vector<float>& encoderOutput);
    // Feeds tokens at the next positions; returns their logits, [tokens x vocabSize].
    // Throws std::length_error beyond the decoder's context.
    std::vector<float> step(const std::vector<int>& tokens);
    // Forgets every position from `length` on, so decoding can restart after a prefix.
    void truncate(int length);
    int length() const { return length_; }

private:
    struct Layer {
        LayerNorm selfNorm;
        Linear selfQueryKeyValue; // the three projections side by side
        Linear selfOut;
        LayerNorm crossNorm;
        Linear crossQuery, crossKey, crossValue, crossOut;
        LayerNorm feedForwardNorm;
        Linear expand, contract;
        ActivationBuffer cachedKeys, cachedValues, crossKeys, crossValues;
    };

    const WhisperConfig& config_;
    DataType computeType_;
    Linear embedding_; // [vocab x modelSize]; also the tied output projection
    std::unique_ptr<Linear> projection_; // when proj_out.weight is stored
    std::vector<float> positions_;
    std::vector<Layer> layers_;
    LayerNorm finalNorm_;
    Attention attention_;
    std::int64_t sourceRows_ = 0; // of the window being decoded
    int length_ = 0;
    bool started_ = false;
    ActivationBuffer normed_, projected_, queries_, context_, expanded_;
};
