#pragma once

#include "app/ui/update/UpdateFeed.h"

#include <QVersionNumber>

// What one update check found: the running version against the newest release.
struct UpdateCheckResult {
    QVersionNumber current;
    UpdateFeed latest;

    bool isUpdateAvailable() const { return latest.version > current; }
};
