#pragma once

#include "core/session/TimeRange.h"

#include <QString>

// A finished segment's text and where it was spoken.
struct TimedText {
    TimeRange time;
    QString text;
};
