#pragma once

#include "app/session/LiveCapture.h"

#include <QFuture>
#include <QPromise>

#include <functional>

// A capture the test drives: deliver() hands samples to the controller as a capture thread
// would, startFailure makes start() fail, holdsStart keeps start() pending until finishStart().
class FakeLiveCapture : public LiveCapture {
public:
    std::exception_ptr startFailure;
    bool holdsStart = false;
    bool running = false;
    // Called as the controller lets go of the capture.
    std::function<void()> onReleased;
    int startCount = 0;
    int stopCount = 0;

    ~FakeLiveCapture() override
    {
        if (onReleased) onReleased();
    }

    QFuture<void> start() override
    {
        ++startCount;
        if (startFailure) {
            QPromise<void> promise;
            promise.start();
            promise.setException(startFailure);
            promise.finish();
            return promise.future();
        }
        running = true;
        if (holdsStart) {
            heldStart_.start();
            return heldStart_.future();
        }
        return QtFuture::makeReadyFuture();
    }

    void finishStart() { heldStart_.finish(); }

    QFuture<void> stop() override
    {
        ++stopCount;
        running = false;
        return QtFuture::makeReadyFuture();
    }

    void deliver(std::vector<float> samples)
    {
        if (onSamples) onSamples(std::move(samples));
    }

private:
    QPromise<void> heldStart_;
};
