#pragma once

#include "app/audio/MicrophoneError.h"
#include "core/capture/MicrophoneAccess.h"
#include "core/capture/MicrophoneAuthorization.h"

#include <QFuture>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class PulseConnection;
class PulseRecordStream;
class StreamResampler;

// Records the default input in its own format, in fragments of about 4096 frames, and converts
// each fragment to 16 kHz mono as it arrives.
//
// Both callbacks run on the sound server's client thread with the connection locked: receivers
// hand the data on (to the UI thread) and must not call start() or stop() from inside. Set them
// before start().
class MicrophoneCapture {
public:
    // Each converted block (16 kHz mono, never empty) and its meter level.
    std::function<void(std::vector<float> samples, float level)> onSamples;
    // At most once per start: the sound server went away or ended the stream. The capture
    // delivers nothing more; stop() releases it, and start() begins anew.
    std::function<void(const MicrophoneError& error)> onError;

    MicrophoneCapture();
    ~MicrophoneCapture();
    MicrophoneCapture(const MicrophoneCapture&) = delete;
    MicrophoneCapture& operator=(const MicrophoneCapture&) = delete;

    // Blocks until the stream runs; throws MicrophoneError and leaves nothing behind. Does
    // nothing while already running (unless the server ended the run).
    void start();
    // Never fails; does nothing while stopped.
    void stop();

    // Linux has no per-application prompt: the sound server's answer to a record stream on the
    // default input is the authorization. Denied when it refuses with an access error, not
    // determined when it cannot be reached or does not answer, authorized otherwise (also when
    // there is no input at all, which start() then reports as unavailable). Blocks up to a few
    // seconds.
    static MicrophoneAuthorization authorizationStatus();
    // The access check before listening, off the calling thread; fails with
    // MicrophoneError::serverUnreachable when no sound server answers.
    static QFuture<MicrophoneAccess> requestAccess();

private:
    void teardown();
    void process(const float* interleaved, std::size_t frames);
    void reportLoss(int error);

    std::unique_ptr<PulseConnection> connection_;
    std::unique_ptr<PulseRecordStream> stream_;
    std::unique_ptr<StreamResampler> converter_;
    std::atomic<bool> running_{false};
    std::atomic<bool> lossReported_{false};
};
