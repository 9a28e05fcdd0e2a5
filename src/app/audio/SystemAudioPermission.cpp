#include "app/audio/SystemAudioPermission.h"

#include "app/audio/SoundSettingsLauncher.h"

void SystemAudioPermission::openSettings()
{
    SoundSettingsLauncher::open();
}
