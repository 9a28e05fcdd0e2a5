#pragma once

#include <QLocalServer>
#include <QObject>

// Lets a second start of the window on the same profile bring the running window forward,
// with the files it was started with, instead of opening another one beside it.
class InstanceActivation : public QObject {
    Q_OBJECT
public:
    // Listens for later starts on this profile; only the instance holding the profile's lock
    // makes one, so a socket left by a crashed instance is simply replaced.
    explicit InstanceActivation(QObject* parent = nullptr);

    // Asks the running instance of this profile to come forward and open the files (absolute
    // paths); false when none answered.
    static bool activateRunning(const QStringList& files = {});

signals:
    void activationRequested(const QStringList& files);

private:
    static QString serverName();

    QLocalServer server_;
};
