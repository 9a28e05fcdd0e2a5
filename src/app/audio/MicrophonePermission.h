#pragma once

#include <QString>

// The "Open Settings" action of the microphone banner.
namespace MicrophonePermission {

// Opens the desktop's sound settings; the program started, or an empty name when no settings
// program could be.
QString openSettings();

} // namespace MicrophonePermission
