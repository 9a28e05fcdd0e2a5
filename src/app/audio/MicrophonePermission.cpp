#include "app/audio/MicrophonePermission.h"

#include "app/audio/SoundSettingsLauncher.h"

void MicrophonePermission::openSettings()
{
    SoundSettingsLauncher::open();
}
