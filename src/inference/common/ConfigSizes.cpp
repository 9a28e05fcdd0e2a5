/*
 * Checks a checkpoint's tensors against configuration sizes and reports a mismatch as a
 * ModelLoadError naming the configuration key and its value; expectShape leaves the check itself
 * to SafeTensors::expect, while expectLayers counts layers on its own.
 */
#include "inference/common/ConfigSizes.h"

#include "inference/common/ModelLoadError.h"
#include "inference/formats/SafeTensors.h"

namespace ConfigSizes {

void expectShape(const SafeTensors& file, const std::string& tensor, const std::vector<Size>& sizes,
                 const std::string& configName)
{
    std::vector<std::int64_t> shape;
    for (const Size& size : sizes)
        shape.push_back(size.value);
    try {
        file.expect(tensor, shape);
    } catch (const ModelLoadError& error) {
        const auto& stored = file.tensor(tensor).shape;
        // The key is named only when the ranks agree, for the first keyed dimension that differs;
        // a missing tensor, a rank mismatch or a difference in an unkeyed dimension rethrows the
        // original error unchanged.
        for (std::size_t i = 0; i < sizes.size() && stored.size() == sizes.size(); ++i)
            if (sizes[i].key && stored[i] != sizes[i].value)
                throw ModelLoadError(std::string(error.what()) + ": " + configName + " gives \"" +
                                     sizes[i].key + "\" " + std::to_string(sizes[i].value));
        throw;
    }
}

void expectLayers(const SafeTensors& file, const std::string& prefix, const std::string& suffix,
                  const Size& count, const std::string& configName)
{
    std::int64_t stored = 0;
    // Counting stops once it passes count, so extra layers show up as "more than count": with
    // count 3 and layers 0 to 5 stored, stored ends at 4.
    while (stored <= count.value && file.contains(prefix + std::to_string(stored) + suffix))
        ++stored;
    if (stored != count.value)
        throw ModelLoadError(file.path() + ": holds " +
                             (stored > count.value ? "more than " + std::to_string(count.value)
                                                   : std::to_string(stored)) +
                             " layers \"" + prefix + "N" + suffix + "\", " + configName +
                             " gives \"" + count.key + "\" " + std::to_string(count.value));
}

} // namespace ConfigSizes
