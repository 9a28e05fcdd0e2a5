#include "inference/marian/MarianLayers.h"

namespace {

Linear linear(const SafeTensors& file, const std::string& prefix, std::int64_t outputs,
              std::int64_t inputs, DataType type, std::int64_t rows)
{
    const auto& weight = file.expect(prefix + ".weight", {outputs, inputs});
    const auto* bias = file.contains(prefix + ".bias") ? &file.expect(prefix + ".bias", {outputs})
                                                       : nullptr;
    return Linear(file, weight, bias, {type, rows, Linear::Layout::packed});
}

} // namespace

MarianAttentionWeights::MarianAttentionWeights(const SafeTensors& file, const std::string& prefix,
                                               const std::string& normName,
                                               std::int64_t modelSize, float epsilon,
                                               DataType type, std::int64_t queryRows,
                                               std::int64_t keyRows)
    : query(linear(file, prefix + ".q_proj", modelSize, modelSize, type, queryRows))
    , key(linear(file, prefix + ".k_proj", modelSize, modelSize, type, keyRows))
    , value(linear(file, prefix + ".v_proj", modelSize, modelSize, type, keyRows))
    , out(linear(file, prefix + ".out_proj", modelSize, modelSize, type, queryRows))
    , norm(file, normName, modelSize, epsilon)
{
}

MarianFeedForwardWeights::MarianFeedForwardWeights(const SafeTensors& file,
                                                   const std::string& prefix,
                                                   std::int64_t modelSize, std::int64_t ffnSize,
                                                   float epsilon, DataType type, std::int64_t rows)
    : expand(linear(file, prefix + ".fc1", ffnSize, modelSize, type, rows))
    , contract(linear(file, prefix + ".fc2", modelSize, ffnSize, type, rows))
    , norm(file, prefix + ".final_layer_norm", modelSize, epsilon)
{
}
