#pragma once

// The "Open Settings" action of the microphone banner.
namespace MicrophonePermission {

// Opens the desktop's sound settings; nothing happens when no settings program is installed.
void openSettings();

} // namespace MicrophonePermission
