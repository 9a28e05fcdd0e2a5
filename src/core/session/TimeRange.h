#pragma once

// Where something lies on a timeline, in seconds from its start.
struct TimeRange {
    double start = 0;
    double end = 0;

    double duration() const { return end - start; }
    bool operator==(const TimeRange&) const = default;
};
