/*
 * Creates Linear layers from checkpoint tensors. Each tensor's shape is checked with file.expect
 * before it is used, so a mismatch throws before any Linear is built.
 */
#include "inference/whisper/CheckpointLayers.h"

namespace CheckpointLayers {

Linear linear(const SafeTensors& file, const std::string& prefix, std::int64_t outputs,
              const std::vector<std::int64_t>& inputShape, bool hasBias,
              const Linear::Options& options)
{
    // The expected shape is outputs followed by inputShape. For example, outputs 384 with
    // inputShape {80, 3} expects [384, 80, 3].
    std::vector<std::int64_t> shape{outputs};
    shape.insert(shape.end(), inputShape.begin(), inputShape.end());
    const auto& weight = file.expect(prefix + ".weight", shape);
    const auto* bias = hasBias ? &file.expect(prefix + ".bias", {outputs}) : nullptr;
    return Linear(file, weight, bias, options);
}

Linear attentionProjections(const SafeTensors& file, const std::string& prefix, std::int64_t size,
                            const Linear::Options& options)
{
    // The three weights and the two biases are checked first, so a shape mismatch is reported
    // before Linear::stacked reads the tensors.
    for (const char* name : {"q_proj.weight", "k_proj.weight", "v_proj.weight"})
        file.expect(prefix + name, {size, size});
    file.expect(prefix + "q_proj.bias", {size});
    file.expect(prefix + "v_proj.bias", {size});
    return Linear::stacked(file, {prefix + "q_proj", prefix + "k_proj", prefix + "v_proj"}, size,
                           options);
}

} // namespace CheckpointLayers
