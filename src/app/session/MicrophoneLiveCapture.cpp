/*
 * Adapts the microphone to LiveCapture: it forwards samples without the second argument and errors
 * as exception_ptr, and runs start and stop on its serial worker, returning futures.
 */
#include "app/session/MicrophoneLiveCapture.h"

MicrophoneLiveCapture::MicrophoneLiveCapture()
{
    microphone_.onSamples = [this](std::vector<float> samples, float) {
        if (onSamples) onSamples(std::move(samples));
    };
    microphone_.onError = [this](const MicrophoneError& error) {
        if (onError) onError(std::make_exception_ptr(error));
    };
}

QFuture<void> MicrophoneLiveCapture::start()
{
    return worker_.submit([this] { microphone_.start(); });
}

QFuture<void> MicrophoneLiveCapture::stop()
{
    return worker_.submit([this] { microphone_.stop(); });
}
