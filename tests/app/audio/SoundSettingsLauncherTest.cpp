/*
 * Tests which sound-settings program the launcher picks. Each case builds a temporary folder that
 * becomes the whole PATH and fills it with shell scripts; each script appends its own name and
 * arguments to calls.txt. The cases imply this order: gnome-control-center, then systemsettings,
 * then pavucontrol, with a file that cannot be executed passed over. The last test checks that
 * both permission actions reach the same launcher.
 */
#include "app/audio/MicrophonePermission.h"
#include "app/audio/SoundSettingsLauncher.h"
#include "app/audio/SystemAudioPermission.h"
#include "support/ScopedEnvironment.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gmock/gmock.h>

#include <functional>

namespace {

// A PATH holding only fake settings programs that write how they were called into a file.
class FakeSettingsPrograms {
public:

    void add(const QString& name, bool executable = true)
    {
        QFile script(folder_.path() + "/" + name);
        script.open(QIODevice::WriteOnly);
        // The script appends one line, such as "systemsettings kcm_pulseaudio", to the calls file;
        // %1 is the program name and %2 is the calls path.
        script.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> \"%2\"\n")
                         .arg(name, calls())
                         .toUtf8());
        script.close();
        // Without the owner's execute bit the file is on PATH but cannot run; the third case
        // relies on this to show that it is skipped.
        if (executable)
            script.setPermissions(script.permissions() | QFile::ExeOwner);
    }

    // The first recorded call, waiting briefly for the detached program to write it.
    QString firstCall() const
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QFile file(calls());
            if (file.open(QIODevice::ReadOnly)) {
                const QString text = QString::fromUtf8(file.readAll());
                // A trailing newline means the script's echo has finished; a missing or partly
                // written file keeps the loop polling until the 5 s deadline, after which an empty
                // string comes back.
                if (text.endsWith('\n'))
                    return text.trimmed();
            }
            QThread::msleep(10);
        }
        return {};
    }

private:
    QString calls() const { return folder_.path() + "/calls.txt"; }

    QTemporaryDir folder_;
    // path_ is declared after folder_, so it is built from the path of a folder that already
    // exists.
    const ScopedEnvironment path_{"PATH", folder_.path().toUtf8()};
};

} // namespace

TEST(SoundSettingsLauncher, StartsTheFirstSettingsProgramThatIsInstalled)
{
    struct Case {
        QStringList installed;
        QStringList notExecutable;
        QString expected;
    };
    const Case cases[] = {
        {{"gnome-control-center", "systemsettings", "pavucontrol"}, {},
         "gnome-control-center sound"},
        {{"systemsettings", "pavucontrol"}, {}, "systemsettings kcm_pulseaudio"},
        {{"pavucontrol"}, {"gnome-control-center"}, "pavucontrol"},
    };
    for (const Case& c : cases) {
        FakeSettingsPrograms programs;
        for (const QString& name : c.installed)
            programs.add(name);
        for (const QString& name : c.notExecutable)
            programs.add(name, false);
        // open returns the name of the program it started; section takes the first word of the
        // expected call, for example "pavucontrol".
        EXPECT_EQ(SoundSettingsLauncher::open(), c.expected.section(' ', 0, 0));
        EXPECT_EQ(programs.firstCall(), c.expected);
    }
}

TEST(SoundSettingsLauncher, NothingInstalledStartsNothing)
{
    FakeSettingsPrograms programs;
    // The PATH folder holds no programs, so open returns an empty string.
    EXPECT_EQ(SoundSettingsLauncher::open(), QString());
}

TEST(SoundSettingsLauncher, BothPermissionActionsOpenTheSoundSettings)
{
    const std::function<void()> actions[] = {MicrophonePermission::openSettings,
                                             SystemAudioPermission::openSettings};
    for (const auto& action : actions) {
        FakeSettingsPrograms programs;
        programs.add("pavucontrol");
        action();
        // pavucontrol is the only program installed, so its bare call, with no arguments, is what
        // each action must produce.
        EXPECT_EQ(programs.firstCall(), "pavucontrol");
    }
}
