#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

// Turns the event loop for a moment before a process ends, so that tasks their owners cancelled
// on the way out wake and end rather than being left suspended (and reported as leaks).
inline void finishPendingEvents()
{
    const QDeadlineTimer deadline(100);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
