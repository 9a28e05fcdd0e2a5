#pragma once

#include "inference/common/ActivationBuffer.h"
#include "inference/common/Attention.h"
#include "inference/common/LayerNorm.h"
#include "inference/common/Linear.h"
#include "inference/formats/SafeTensors.h"
#include "inference/whisper/WhisperConfig.h"

#include <functional>
#include <vector>

// The audio encoder: two convolutions with GELU, sinusoidal positions, pre-norm transformer
// blocks and a final layer norm. Matrix products run in the compute type; norms, softmax and
// the residual stream stay float32.
class WhisperEncoder {
public:
    // int8Products: the transformer blocks' products in integers (Linear::Layout::int8Packed)
    // instead of the compute type; the convolutions keep it.
    WhisperEncoder(const SafeTensors& file, const WhisperConfig& config, DataType computeType,
                   bool int8Products = false);

    // features: [melBins x frames] log-mel values, frames even and at most windowFrames;
    // returns [frames / 2 x modelSize]. Fewer frames than the whole window encode only the
    // first positions, with attention over those alone. stop is asked before each layer; once
    // it answers true the encoding ends and gives nothing.
    std::vector<float> encode(const std::vector<float>& features,
                              const std::function<bool()>& stop = {}) const;

    // Every matrix product of one encode() of that many frames, attention's included, on
    // whatever the buffers hold, with nothing in between: the yardstick for the encoder's own
    // overhead.
    void runProductsOnly(std::int64_t frames) const;

private:
    struct Layer {
        LayerNorm attentionNorm;
        Linear queryKeyValue; // the three projections side by side
        Linear out;
        LayerNorm feedForwardNorm;
        Linear expand, contract;
    };

    const WhisperConfig& config_;
    DataType computeType_;
    Linear conv1_; // kernel 3, padding 1, as a product over unfolded frames
    Linear conv2_; // kernel 3, stride 2, padding 1
    std::vector<float> positions_;
    std::vector<Layer> layers_;
    LayerNorm finalNorm_;
    Attention attention_;
    mutable ActivationBuffer unfolded_, hidden_, normed_, projected_, context_, expanded_;
};
