#pragma once

#include "inference/whisper/WhisperConfig.h"

#include <QString>

// What a Whisper checkpoint is, from its shape: the published sizes by name ("Whisper base",
// "Whisper large-v3 Turbo"), any other as "Whisper model" with its width and layers, so that a
// folder holding something else is never shown as the model the application downloads.
namespace WhisperModelName {

QString of(const WhisperConfig& config);

} // namespace WhisperModelName
