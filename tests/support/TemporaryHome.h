#pragma once

#include "ScopedEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

// Points HOME, XDG_DATA_HOME and XDG_CONFIG_HOME at a fresh temporary folder for the lifetime of
// the object, so AppPaths, QStandardPaths and QSettings never touch the real user folders.
// The previous values come back on destruction.
class TemporaryHome {
public:
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    const ScopedEnvironment home_{"HOME", QFile::encodeName(dir_.path())};
    const ScopedEnvironment dataHome_{"XDG_DATA_HOME", QFile::encodeName(dir_.path() + "/.local/share")};
    const ScopedEnvironment configHome_{"XDG_CONFIG_HOME", QFile::encodeName(dir_.path() + "/.config")};
};
