#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Calls a function on its own thread at a fixed period until stopped; the first call comes one
// period after start. Deadlines are absolute, so the cadence does not drift with the work done.
class RepeatingTicker {
public:
    RepeatingTicker() = default;
    ~RepeatingTicker();
    RepeatingTicker(const RepeatingTicker&) = delete;
    RepeatingTicker& operator=(const RepeatingTicker&) = delete;

    void start(std::chrono::milliseconds period, std::function<void()> tick);
    // Waits for a running tick to return; never call it from inside the tick.
    void stop();

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};
