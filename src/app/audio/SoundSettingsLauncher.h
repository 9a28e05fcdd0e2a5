#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Opens the desktop's sound settings, where recording is allowed and the default devices and
// their monitors are chosen: the first of the known settings programs that starts wins.
class SoundSettingsLauncher {
public:
    struct Program {
        QString name;
        QStringList arguments;
    };

    // GNOME, KDE Plasma, then the stand-alone PulseAudio mixer.
    static const std::vector<Program>& programs();

    // The program that was started, or an empty name when none could be.
    static QString open();
};
