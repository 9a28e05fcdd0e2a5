/*
 * Unloading is allowed only when nothing runs, starts, translates or loads, and a model is loaded.
 */
#include "core/speech/ModelMemoryPolicy.h"

namespace ModelMemoryPolicy {

bool canUnload(bool isActive, bool isStarting, int translationPending, bool isLoading,
               bool hasLoaded)
{
    return !isActive && !isStarting && translationPending == 0 && !isLoading && hasLoaded;
}

} // namespace ModelMemoryPolicy
