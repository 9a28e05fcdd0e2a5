#pragma once

#include "inference/common/Activation.h"

#include <cstdint>
#include <string>

class SafeTensors;

// The architecture of an encoder-decoder translation model, read from its Hugging Face
// config.json. Two families share one implementation:
// - "marian": post-LayerNorm, sinusoidal positions from 0 (sin half, cos half), logits bias;
// - "m2m_100": pre-LayerNorm with final encoder/decoder norms, fairseq sinusoidal positions
//   offset past the padding id.
struct MarianNetworkConfig {
    enum class Family { marian, m2m100 };

    Family family = Family::marian;
    std::int64_t modelSize = 0;
    int encoderLayers = 0;
    int decoderLayers = 0;
    int encoderHeads = 0;
    int decoderHeads = 0;
    std::int64_t encoderFfnSize = 0;
    std::int64_t decoderFfnSize = 0;
    std::int64_t vocabSize = 0;
    int padTokenId = 0;
    bool scaleEmbedding = true;
    Activation activation = Activation::silu;
    // Fixed by both architectures: the reference implementation ignores a "layer_norm_eps" key.
    float layerNormEpsilon = 1e-5f;

    bool normalizeBefore() const { return family == Family::m2m100; }

    // Reads <folder>/config.json; throws ModelLoadError naming the file and the problem.
    static MarianNetworkConfig load(const std::string& folder);

    // Throws ModelLoadError naming the config.json key whose size the weights do not have, so
    // nothing is sized from an unchecked number (M2M100 positions from pad_token_id).
    void checkWeights(const SafeTensors& weights) const;
};
