/*
 * Delegates to SoundSettingsLauncher and returns the started program's name, or empty.
 */
#include "app/audio/SystemAudioPermission.h"

#include "app/audio/SoundSettingsLauncher.h"

QString SystemAudioPermission::openSettings()
{
    return SoundSettingsLauncher::open();
}
