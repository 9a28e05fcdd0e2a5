#pragma once

#include "ScopedEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <signal.h>
#include <sys/prctl.h>

// A PulseAudio daemon of its own for capture tests and benchmarks: its own runtime folder and
// socket, no system or user configuration, two null sinks ("speakers", the default output, and
// "microphone") and an input "mic", the default input, that hears what is played into
// "microphone" (a monitor is not an input of its own). Creating it points this process's
// PULSE_SERVER at it; destroying it stops the daemon and restores the variable.
//
// Works as root without a session bus, as CI runs. A server made `withDevices = false` has no
// sink and no source at all.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(bool withDevices = true)
        : withDevices_(withDevices)
    {
        launch();
    }

    ~PrivateSoundServer() { kill(); }

    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool ready() const { return ready_; }
    QString address() const { return "unix:" + socketPath(); }
    QString folder() const { return folder_.path(); }

    // Stops the daemon at once, as a crashed or restarted sound server would vanish.
    void kill()
    {
        if (daemon_.state() == QProcess::NotRunning)
            return;
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }

    // Kills the daemon and starts a fresh one on the same socket, as a restarted sound server.
    void restart()
    {
        kill();
        launch();
    }

    // Stops and resumes the daemon, as a server that hangs would behave.
    void freeze() { ::kill(pid_t(daemon_.processId()), SIGSTOP); }
    void thaw() { ::kill(pid_t(daemon_.processId()), SIGCONT); }

    // Environment for command-line clients (pactl, paplay, pacat) of this server.
    QProcessEnvironment toolEnvironment() const
    {
        QProcessEnvironment env;
        const QString root = folder_.path();
        env.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
        env.insert("HOME", root);
        env.insert("XDG_RUNTIME_DIR", root);
        env.insert("XDG_CONFIG_HOME", root + "/config");
        env.insert("PULSE_RUNTIME_PATH", root + "/runtime");
        env.insert("PULSE_STATE_PATH", root + "/state");
        env.insert("PULSE_SERVER", address());
        return env;
    }

    // Runs a client tool to completion; its exit code, or -1 when it could not run.
    int runTool(const QString& program, const QStringList& arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(toolEnvironment());
        tool.start(program, arguments);
        if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
            return -1;
        return tool.exitCode();
    }

    // Runs a client tool to completion and returns what it printed.
    QString toolOutput(const QString& program, const QStringList& arguments) const
    {
        QProcess tool;
        tool.setProcessEnvironment(toolEnvironment());
        tool.start(program, arguments);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    // How many record streams clients have open on the server now.
    int recordStreams() const
    {
        return toolOutput("pactl", {"list", "short", "source-outputs"})
            .split('\n', Qt::SkipEmptyParts)
            .filter("protocol-native")
            .size();
    }

    // Starts a client tool without waiting; the caller owns the process.
    QProcess* startTool(const QString& program, const QStringList& arguments) const
    {
        auto* tool = new QProcess;
        tool->setProcessEnvironment(toolEnvironment());
        tool->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool->start(program, arguments);
        tool->waitForStarted(5000);
        return tool;
    }

private:
    QString socketPath() const { return folder_.path() + "/native"; }

    void launch()
    {
        const bool withDevices = withDevices_;
        ready_ = false;
        const QString root = folder_.path();
        QFile script(root + "/server.pa");
        script.open(QIODevice::WriteOnly);
        script.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 "
                                    "auth-anonymous=1\n")
                         .arg(socketPath())
                         .toUtf8());
        if (withDevices) {
            script.write("load-module module-null-sink sink_name=speakers rate=48000 channels=2 "
                         "format=float32le\n"
                         "load-module module-null-sink sink_name=microphone rate=44100 "
                         "channels=2 format=float32le\n"
                         "load-module module-remap-source source_name=mic "
                         "master=microphone.monitor\n"
                         "set-default-sink speakers\n"
                         "set-default-source mic\n");
        }
        script.close();

        daemon_.setProcessEnvironment(toolEnvironment());
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The daemon never exits on idle; make it die with the test process if that crashes.
        daemon_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon_.start(QStringLiteral("pulseaudio"),
                      {"-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                       "--disallow-exit", "--use-pid-file=no", "--realtime=no",
                       "--high-priority=no", "--log-level=error", "--log-target=stderr",
                       "-F", root + "/server.pa"});
        qputenv("PULSE_SERVER", address().toUtf8());

        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && daemon_.state() != QProcess::NotRunning) {
            if (QFileInfo::exists(socketPath()) && runTool("pactl", {"info"}) == 0) {
                ready_ = true;
                break;
            }
            QThread::msleep(30);
        }
    }

    QTemporaryDir folder_;
    // Pointed at this server by launch(); given back when it goes.
    const ScopedEnvironment serverVariable_{"PULSE_SERVER"};
    QProcess daemon_;
    bool withDevices_ = true;
    bool ready_ = false;
};
