#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <functional>
#include <string>

// One client connection to the sound server with its own event thread (a threaded main loop).
// Context and stream callbacks run on that thread with the loop's lock held; any other thread
// holds a Lock while it touches PulseAudio objects of this connection.
class PulseConnection {
public:
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    explicit PulseConnection(const std::string& clientName);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects without spawning a server and waits until the server accepts or refuses, at most
    // five seconds (a frozen server answers nothing). Returns 0 or a PulseAudio error number.
    // Call without holding the lock.
    int connect();

    // Called once, on the event thread, when an established connection breaks. Set before
    // connect().
    void setOnLost(std::function<void(int error)> onLost) { onLost_ = std::move(onLost); }

    pa_context* context() const { return context_; }
    pa_threaded_mainloop* mainloop() const { return loop_; }
    // The last error of the connection; with the lock held.
    int error() const;

    // Waits, with the lock held, until the operation has completed or was cancelled (the
    // connection broke), then releases it; after two seconds without an answer it is
    // cancelled. Its callback must call signal().
    void await(pa_operation* operation) const;
    // Wakes await(); called from callbacks on the event thread.
    void signal() const { pa_threaded_mainloop_signal(loop_, 0); }

private:
    // Waits on the loop, lock held, until `done` holds or the timeout passes; returns `done`.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;
    static void onStateChanged(pa_context* context, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::function<void(int)> onLost_;
    bool established_ = false;
    bool closing_ = false;
};
