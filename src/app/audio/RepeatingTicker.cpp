/*
 * Runs tick on its own thread against absolute deadlines, guarded by a mutex and a condition
 * variable. stop() sets stopping_ under that mutex, notifies and joins; start() stops any earlier
 * thread first, so at most one runs.
 */
#include "app/audio/RepeatingTicker.h"

#include <algorithm>

RepeatingTicker::~RepeatingTicker()
{
    stop();
}

void RepeatingTicker::start(std::chrono::milliseconds period, std::function<void()> tick)
{
    stop();
    stopping_ = false;
    thread_ = std::thread([this, period, tick = std::move(tick)] {
        auto deadline = std::chrono::steady_clock::now() + period;
        std::unique_lock lock(mutex_);
        // The predicate makes a stop that came before the wait return at once. The mutex is
        // released while tick runs, so stop() can set stopping_ in the meantime.
        while (!wake_.wait_until(lock, deadline, [this] { return stopping_; })) {
            lock.unlock();
            tick();
            lock.lock();
            // Missed deadlines are skipped rather than fired in a burst.
            deadline = std::max(deadline + period, std::chrono::steady_clock::now());
        }
    });
}

void RepeatingTicker::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}
