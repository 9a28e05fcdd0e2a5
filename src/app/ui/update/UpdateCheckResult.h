#pragma once

#include "app/ui/update/UpdateFeed.h"

#include <QVersionNumber>

// What one update check found: the running version against the newest release.
struct UpdateCheckResult {
    QVersionNumber current;
    UpdateFeed latest;

    // Trailing zeros do not count: 1.2 and 1.2.0 are the same release.
    bool isUpdateAvailable() const { return latest.version.normalized() > current.normalized(); }
};
