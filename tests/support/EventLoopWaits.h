#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>
#include <memory>

// Waits on this thread's event loop, each with a deadline that only a hang reaches.

// Processes events until the condition holds or the time is up; returns the condition.
template <typename Condition>
bool waitUntil(Condition condition, int milliseconds = 5000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Returns once everything already queued on this thread has run: the calls posted to it (such
// as the blocks a fake capture delivered) and the zero-length timers started on it. A marker
// posted behind them starts a zero timer of its own, which fires after theirs.
inline bool runQueuedWork(int milliseconds = 5000)
{
    auto reached = std::make_shared<bool>(false);
    auto marker = std::make_shared<QTimer>();
    marker->setSingleShot(true);
    QObject::connect(marker.get(), &QTimer::timeout, [reached] { *reached = true; });
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [marker] { marker->start(0); }, Qt::QueuedConnection);
    return waitUntil([&] { return *reached; }, milliseconds);
}

// Returns once a timer of at most this interval, started before the call, has fired: Qt fires
// due timers in the order of their deadlines, so a precise one half as long again started now
// comes after it however slow the machine is. Shows that a timed task left nothing behind.
inline bool outlastTimersOf(std::chrono::milliseconds interval)
{
    auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(interval * 3 / 2, Qt::PreciseTimer, [fired] { *fired = true; });
    return waitUntil([&] { return *fired; }, 10000 + int(interval.count()) * 2);
}
