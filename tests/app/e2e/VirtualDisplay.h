#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <optional>
#include <sys/prctl.h>

// An X server of its own (Xvfb, no window manager) and a user's keyboard on it (xdotool), so a
// test can run the real application on a screen without depending on the machine's display.
// The server picks a free display number itself and dies with the test process.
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
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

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
    QString name_;
};
