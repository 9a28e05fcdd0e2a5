#pragma once

// The one rule that decides whether loaded models may be released.
namespace ModelMemoryPolicy {

// True only when nothing is running or starting, no translation is waiting, nothing is being
// loaded, and at least one model is in memory.
bool canUnload(bool isActive, bool isStarting, int translationPending, bool isLoading,
               bool hasLoaded);

} // namespace ModelMemoryPolicy
