#pragma once

#include "core/session/TimeRange.h"

#include <QStringList>

// One subtitle shown on screen: its lines and when.
struct SubtitleCue {
    TimeRange time;
    QStringList lines;

    bool operator==(const SubtitleCue&) const = default;
};
