#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

// Turns the event loop for a moment after the tests, so that tasks their owners cancelled on
// the way out wake and end, and the leak check at exit sees only what was really lost.
inline void finishPendingEvents()
{
    const QDeadlineTimer deadline(100);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
