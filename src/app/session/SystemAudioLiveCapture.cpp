/*
 * Adapts the system-audio tap to the LiveCapture interface. The constructor points each of the
 * tap's callbacks at the matching forwarding member and checks that the member is set before
 * calling it. start and stop pass on the tap's own futures.
 */
#include "app/session/SystemAudioLiveCapture.h"

SystemAudioLiveCapture::SystemAudioLiveCapture()
{
    tap_.onSamples = [this](std::vector<float> samples, float) {
        // The resampler yields nothing while it fills; the controller only wants audio.
        if (!samples.empty() && onSamples) onSamples(std::move(samples));
    };
    tap_.onPermissionSuspected = [this] {
        if (onPermissionSuspected) onPermissionSuspected();
    };
    tap_.onAudioDetected = [this] {
        if (onAudioDetected) onAudioDetected();
    };
    tap_.onError = [this](const CaptureError& error) {
        // The error is copied into an exception_ptr, which is the form the onError member takes.
        if (onError) onError(std::make_exception_ptr(error));
    };
}

QFuture<void> SystemAudioLiveCapture::start()
{
    return tap_.start();
}

QFuture<void> SystemAudioLiveCapture::stop()
{
    return tap_.stop();
}
