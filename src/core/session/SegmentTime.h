#pragma once

#include "core/session/TimeRange.h"

#include <QDateTime>

#include <optional>

// Where a segment was spoken: on the transcript's timeline (capture time for live audio, which
// goes on across sessions; media time for a file) and, for live audio, when it began.
struct SegmentTime {
    TimeRange range;
    std::optional<QDateTime> startedAt;

    bool operator==(const SegmentTime&) const = default;
};
