/*
 * Tries the known settings programs in list order and returns the first one whose detached start
 * succeeds.
 */
#include "app/audio/SoundSettingsLauncher.h"

#include <QProcess>

const std::vector<SoundSettingsLauncher::Program>& SoundSettingsLauncher::programs()
{
    // Built once, on the first call; the order sets the preference.
    static const std::vector<Program> known{
        {QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
        {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
        {QStringLiteral("pavucontrol"), {}},
    };
    return known;
}

QString SoundSettingsLauncher::open()
{
    for (const Program& program : programs()) {
        // A program that cannot be started, e.g. one not installed, makes the loop try the next.
        if (QProcess::startDetached(program.name, program.arguments))
            return program.name;
    }
    return {};
}
