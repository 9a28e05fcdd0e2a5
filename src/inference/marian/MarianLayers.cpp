/*
 * Builds the attention and feed-forward weight groups of one encoder or decoder layer from
 * SafeTensors entries, checking every tensor's shape before a Linear is made from it. A local
 * helper turns one "<prefix>.weight" and its optional "<prefix>.bias" into a Linear. The two
 * constructors call it once per projection and then read a LayerNorm beside them.
 */
#include "inference/marian/MarianLayers.h"

namespace {

// The weight must be [outputs, inputs]. A bias is read only when the file holds one, and then it
// must be [outputs]; without one the Linear gets nullptr.
Linear linear(const SafeTensors& file, const std::string& prefix, std::int64_t outputs,
              std::int64_t inputs, const Linear::Options& options)
{
    const auto& weight = file.expect(prefix + ".weight", {outputs, inputs});
    const auto* bias = file.contains(prefix + ".bias") ? &file.expect(prefix + ".bias", {outputs})
                                                       : nullptr;
    return Linear(file, weight, bias, options);
}

} // namespace

// All four projections are square, modelSize by modelSize. The norm is read under normName rather
// than prefix, so the caller decides which layer norm goes with the block.
MarianAttentionWeights::MarianAttentionWeights(const SafeTensors& file, const std::string& prefix,
                                               const std::string& normName,
                                               std::int64_t modelSize, float epsilon,
                                               const Linear::Options& queries,
                                               const Linear::Options& keys)
    : query(linear(file, prefix + ".q_proj", modelSize, modelSize, queries))
    , key(linear(file, prefix + ".k_proj", modelSize, modelSize, keys))
    , value(linear(file, prefix + ".v_proj", modelSize, modelSize, keys))
    , out(linear(file, prefix + ".out_proj", modelSize, modelSize, queries))
    , norm(file, normName, modelSize, epsilon)
{
}

// fc1 widens from modelSize to ffnSize and fc2 narrows back, e.g. 512 to 2048 to 512.
MarianFeedForwardWeights::MarianFeedForwardWeights(const SafeTensors& file,
                                                   const std::string& prefix,
                                                   std::int64_t modelSize, std::int64_t ffnSize,
                                                   float epsilon, const Linear::Options& options)
    : expand(linear(file, prefix + ".fc1", ffnSize, modelSize, options))
    , contract(linear(file, prefix + ".fc2", modelSize, ffnSize, options))
    , norm(file, prefix + ".final_layer_norm", modelSize, epsilon)
{
}
