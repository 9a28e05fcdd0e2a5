#pragma once

#include "inference/common/Linear.h"
#include "inference/formats/SafeTensors.h"

#include <string>
#include <vector>

// Layers built from checkpoint tensors, with every shape checked against the configuration.
namespace CheckpointLayers {

// "<prefix>.weight" [outputs, inputShape...] and, when hasBias, "<prefix>.bias" [outputs].
Linear linear(const SafeTensors& file, const std::string& prefix, std::int64_t outputs,
              const std::vector<std::int64_t>& inputShape, bool hasBias,
              const Linear::Options& options);

// The q, k and v projections of one attention block ("<prefix>q_proj" ...) as a single product
// with the three outputs side by side; k_proj has no bias.
Linear attentionProjections(const SafeTensors& file, const std::string& prefix, std::int64_t size,
                            const Linear::Options& options);

} // namespace CheckpointLayers
