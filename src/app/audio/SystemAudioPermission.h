#pragma once

#include <QString>

// The "Open Settings" action of the silent system-audio banner.
namespace SystemAudioPermission {

// Opens the desktop's sound settings (default output, its monitor's mute); the program started,
// or an empty name when no settings program could be.
QString openSettings();

} // namespace SystemAudioPermission
