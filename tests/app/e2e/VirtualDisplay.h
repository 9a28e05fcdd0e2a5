#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <array>

#include <csignal>
#include <optional>
#include <sys/prctl.h>

// An X server of its own (Xvfb, no window manager unless asked for) and a user's keyboard on it
// (xdotool), so a test can run the real application on a screen without depending on the
// machine's display. The server picks a free display number itself and dies with the test
// process.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // The server writes the display number it found free to standard output once it
        // accepts connections.
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && server_.state() != QProcess::NotRunning) {
            if (server_.canReadLine()) {
                const QString number = QString::fromLatin1(server_.readLine()).trimmed();
                if (!number.isEmpty()) name_ = QLatin1Char(':') + number;
                break;
            }
            server_.waitForReadyRead(200);
        }
    }

    ~VirtualDisplay()
    {
        for (QProcess* process : {&windowManager_, &server_}) stop(*process);
    }

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts a window manager (openbox), which stacking hints such as stay-on-top need; true once
    // it manages the screen.
    bool startWindowManager()
    {
        windowManager_.setProcessEnvironment(
            clientEnvironment(QProcessEnvironment::systemEnvironment()));
        windowManager_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        windowManager_.setStandardOutputFile(QProcess::nullDevice());
        windowManager_.setStandardErrorFile(QProcess::nullDevice());
        windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && windowManager_.state() != QProcess::NotRunning) {
            const std::optional<QString> check =
                run(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            if (check && check->contains(QStringLiteral("window id"))) return true;
            QThread::msleep(200);
        }
        return false;
    }

    // The window's position and size on the screen: x, y, width, height.
    std::optional<std::array<int, 4>> geometry(const QString& window) const
    {
        const std::optional<QString> shell = xdotool(
            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        if (!shell) return std::nullopt;
        std::array<int, 4> values{-1, -1, -1, -1};
        const std::array<QString, 4> names{QStringLiteral("X="), QStringLiteral("Y="),
                                           QStringLiteral("WIDTH="), QStringLiteral("HEIGHT=")};
        for (const QString& line : shell->split(QLatin1Char('\n'))) {
            for (size_t i = 0; i < names.size(); ++i) {
                if (line.startsWith(names[i])) values[i] = line.mid(names[i].size()).toInt();
            }
        }
        return values;
    }

    bool ready() const { return !name_.isEmpty(); }
    // ":<number>", the value of DISPLAY for clients.
    QString name() const { return name_; }

    // Runs xdotool with the arguments; its standard output, trimmed, or none when it failed.
    std::optional<QString> xdotool(const QStringList& arguments) const
    {
        return run(QStringLiteral("xdotool"), arguments);
    }

    // The first window whose title matches the pattern, once it is on screen, or none when none
    // appears in time.
    std::optional<QString> waitForWindow(const QString& titlePattern, int milliseconds) const
    {
        QDeadlineTimer deadline(milliseconds);
        do {
            const std::optional<QString> found = xdotool(
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                 titlePattern});
            if (found && !found->isEmpty()) return found->split(QLatin1Char('\n')).first();
            QThread::msleep(200);
        } while (!deadline.hasExpired());
        return std::nullopt;
    }

    // Gives the window the keyboard, as a click on it would.
    bool focus(const QString& window) const
    {
        return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window})
            .has_value();
    }

    // Presses keys on whatever window has the keyboard, e.g. "ctrl+l".
    bool press(const QString& keys) const
    {
        return xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys})
            .has_value();
    }

    bool type(const QString& text) const
    {
        return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                        text})
            .has_value();
    }

    // Saves the whole screen as an image file.
    bool screenshot(const QString& file) const
    {
        return run(QStringLiteral("import"),
                   {QStringLiteral("-window"), QStringLiteral("root"), file})
            .has_value();
    }

    // The environment a client of this display needs, added to base.
    QProcessEnvironment clientEnvironment(QProcessEnvironment base = {}) const
    {
        base.insert(QStringLiteral("DISPLAY"), name_);
        return base;
    }

private:
    static void stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    std::optional<QString> run(const QString& program, const QStringList& arguments) const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", "/usr/bin:/bin"));
        QProcess tool;
        tool.setProcessEnvironment(clientEnvironment(environment));
        tool.start(program, arguments);
        if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit
            || tool.exitCode() != 0)
            return std::nullopt;
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    QProcess server_;
    QProcess windowManager_;
    QString name_;
};
