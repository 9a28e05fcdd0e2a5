#pragma once

#include <QLocalServer>
#include <QObject>

// Lets a second start of the window on the same profile bring the running window forward
// instead of opening another one beside it.
class InstanceActivation : public QObject {
    Q_OBJECT
public:
    // Listens for later starts on this profile; only the instance holding the profile's lock
    // makes one, so a socket left by a crashed instance is simply replaced.
    explicit InstanceActivation(QObject* parent = nullptr);

    // Asks the running instance of this profile to come forward; false when none answered.
    static bool activateRunning();

signals:
    void activationRequested();

private:
    static QString serverName();

    QLocalServer server_;
};
