/*
 * Keeps a process-wide atomic override; without one, isSupported answers false.
 */
#include "core/translation/AppleTranslationAvailability.h"

#include <atomic>

namespace {

// -1: no override; 0 or 1: the overriding answer.
std::atomic<int> overridden{-1};

} // namespace

bool AppleTranslationAvailability::isSupported()
{
    const int value = overridden.load();
    return value >= 0 ? value == 1 : false;
}

void AppleTranslationAvailability::overrideForTesting(std::optional<bool> supported)
{
    // true stores 1, false stores 0, and nullopt stores -1, which clears the override.
    overridden = supported ? int(*supported) : -1;
}
