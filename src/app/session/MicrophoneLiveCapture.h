#pragma once

#include "app/audio/MicrophoneCapture.h"
#include "app/session/LiveCapture.h"
#include "core/support/SerialExecutor.h"

// The microphone as the session controller drives it. The microphone's own start and stop
// block until the sound server answers, so they run on a worker of this adapter, one at a time.
class MicrophoneLiveCapture : public LiveCapture {
public:
    MicrophoneLiveCapture();

    QFuture<void> start() override;
    QFuture<void> stop() override;

private:
    // Destroyed last: the worker finishes first, then the microphone stops.
    MicrophoneCapture microphone_;
    SerialExecutor worker_;
};
