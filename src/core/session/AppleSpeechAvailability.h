#pragma once

// Whether the on-device system speech analyser exists on this machine. Linux has none, so every
// rule that depends on it also takes the flag as an argument.
namespace AppleSpeechAvailability {

bool isSupported();

} // namespace AppleSpeechAvailability
