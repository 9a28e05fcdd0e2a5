#pragma once

// The "Open Settings" action of the silent system-audio banner.
namespace SystemAudioPermission {

// Opens the desktop's sound settings (default output, its monitor's mute); nothing happens
// when no settings program is installed.
void openSettings();

} // namespace SystemAudioPermission
