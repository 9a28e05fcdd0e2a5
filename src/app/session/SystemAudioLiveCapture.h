#pragma once

#include "app/audio/SystemAudioTapCapture.h"
#include "app/session/LiveCapture.h"

// The system-audio capture as the session controller drives it.
class SystemAudioLiveCapture : public LiveCapture {
public:
    SystemAudioLiveCapture();

    QFuture<void> start() override;
    QFuture<void> stop() override;

private:
    // Destroyed first, so no callback of it outlives the forwarding members.
    SystemAudioTapCapture tap_;
};
