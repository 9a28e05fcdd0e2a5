#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// What a run of the command-line tool ended with; status -1 when it crashed or did not end.
struct CliResult {
    int status;
    QString out;
    QString err;
};

// A home of the tool's own: HOME, the XDG folders and the runtime folder in a fresh temporary
// folder, no ORVANE_ override or debug switch from the machine, and the sound server named outright (by default
// a socket nothing listens on), so no run reads the user's files or reaches the machine's own
// sound server.
class CliHome {
public:
    explicit CliHome(const QString& soundServer = {})
        : soundServer_(soundServer.isEmpty() ? QStringLiteral("unix:") + runtime_.filePath("no-sound-server")
                                             : soundServer)
    {
    }
    CliHome(const CliHome&) = delete;
    CliHome& operator=(const CliHome&) = delete;

    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : environment.keys())
            if (name.startsWith(QLatin1String("ORVANE_"))) environment.remove(name);
        environment.remove("MARIAN_DEBUG");
        environment.insert("HOME", dir_.path());
        environment.insert("XDG_DATA_HOME", dir_.filePath(".local/share"));
        environment.insert("XDG_CONFIG_HOME", dir_.filePath(".config"));
        environment.insert("XDG_CACHE_HOME", dir_.filePath(".cache"));
        environment.insert("XDG_RUNTIME_DIR", runtime_.path());
        environment.insert("PULSE_SERVER", soundServer_);
        return environment;
    }

private:
    QTemporaryDir dir_;
    // Apart from the home, so that what clients keep there is not taken for the tool's files.
    QTemporaryDir runtime_;
    QString soundServer_;
};

// Runs the command-line tool to its end, with input on its standard input.
inline CliResult runCli(const QStringList& arguments, const QProcessEnvironment& environment,
                        const QByteArray& input = {}, int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(ORVANE_CLI), arguments);
    if (!input.isEmpty()) process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(timeoutMs)) << arguments.join(u' ').toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Runs the tool to its end in a home of its own.
inline CliResult runCli(const QStringList& arguments, const QByteArray& input = {})
{
    const CliHome home;
    return runCli(arguments, home.environment(), input);
}
