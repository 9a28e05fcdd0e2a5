#pragma once

#include "core/support/CancellationToken.h"

#include <QCoroTask>

#include <chrono>

// Waits for the duration on the calling thread's event loop, or only until the token is
// cancelled: a cancelled task wakes at once and can end, instead of lying asleep (and holding
// its coroutine frame) until its timer would have fired.
QCoro::Task<> sleepUnlessCancelled(std::chrono::milliseconds duration, CancellationToken token);
