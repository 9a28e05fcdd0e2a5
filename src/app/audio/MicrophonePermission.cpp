/*
 * Forwards the banner's Open Settings action to SoundSettingsLauncher and returns its result
 * unchanged.
 */
#include "app/audio/MicrophonePermission.h"

#include "app/audio/SoundSettingsLauncher.h"

QString MicrophonePermission::openSettings()
{
    return SoundSettingsLauncher::open();
}
