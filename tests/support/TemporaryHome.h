#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

#include <array>
#include <utility>

// Points HOME, XDG_DATA_HOME and XDG_CONFIG_HOME at a fresh temporary folder for the lifetime of
// the object, so AppPaths, QStandardPaths and QSettings never touch the real user folders.
// The previous values come back on destruction.
class TemporaryHome {
public:
    TemporaryHome()
    {
        const QString root = dir_.path();
        set(0, "HOME", root);
        set(1, "XDG_DATA_HOME", root + QStringLiteral("/.local/share"));
        set(2, "XDG_CONFIG_HOME", root + QStringLiteral("/.config"));
    }
    ~TemporaryHome()
    {
        for (const auto& [name, value] : saved_) {
            if (value.isNull()) qunsetenv(name);
            else qputenv(name, value);
        }
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString path() const { return dir_.path(); }

private:
    void set(int slot, const char* name, const QString& value)
    {
        saved_[slot] = {name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()};
        qputenv(name, value.toLocal8Bit());
    }

    QTemporaryDir dir_;
    std::array<std::pair<const char*, QByteArray>, 3> saved_;
};
