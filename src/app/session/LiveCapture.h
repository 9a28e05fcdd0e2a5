#pragma once

#include <QFuture>

#include <exception>
#include <functional>
#include <vector>

// One running capture as the session controller sees it: the system-audio capture or the
// microphone behind one interface, so that tests can drive the controller with their own.
// Callbacks may run on any thread; the controller moves to the UI thread itself.
class LiveCapture {
public:
    virtual ~LiveCapture() = default;

    // 16 kHz mono blocks.
    std::function<void(std::vector<float> samples)> onSamples;
    // System audio only: silence while others play, and the first real sound.
    std::function<void()> onPermissionSuspected;
    std::function<void()> onAudioDetected;
    // A failure while running (a CaptureError or MicrophoneError).
    std::function<void(std::exception_ptr error)> onError;

    // Finishes when capture runs; fails with the capture's error. Never blocks the caller.
    virtual QFuture<void> start() = 0;
    // Finishes when everything is released; never fails.
    virtual QFuture<void> stop() = 0;
};
