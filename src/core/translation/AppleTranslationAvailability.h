#pragma once

#include <optional>

// Whether the operating system offers an on-device translation service. Linux has none, so the
// answer is false unless a test overrides it.
namespace AppleTranslationAvailability {

bool isSupported();
// Test hook: a value replaces the platform's answer; std::nullopt restores it.
void overrideForTesting(std::optional<bool> supported);

} // namespace AppleTranslationAvailability
