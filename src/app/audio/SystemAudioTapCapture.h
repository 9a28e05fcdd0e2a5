#pragma once

#include "app/audio/CaptureError.h"
#include "app/audio/RepeatingTicker.h"
#include "app/audio/TapSampleBuffer.h"
#include "core/support/SerialExecutor.h"

#include <QFuture>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class PulseConnection;
class PulseRecordStream;
class StreamResampler;

// Records what the machine plays: a record stream on the monitor of the default output, in the
// output's own rate and channels. The sound server's thread averages each fragment to mono into
// the hand-over buffer; every 80 ms the capture's worker takes what has gathered, resamples it
// to 16 kHz and delivers it.
//
// All callbacks run on the capture's worker thread, never on the caller's; receivers that touch
// UI state move there themselves. Set them before start(); they survive stop() and apply again
// at the next start. A callback must not wait for start() or stop() of the same capture.
class SystemAudioTapCapture {
public:
    // Each converted chunk (16 kHz mono, possibly empty while the resampler fills) and its
    // meter level.
    std::function<void(std::vector<float> samples, float level)> onSamples;
    // At most once per start: about a second of exact silence while another process plays.
    std::function<void()> onPermissionSuspected;
    // At most once per start: the first non-zero sample arrived.
    std::function<void()> onAudioDetected;
    // The sound server went away or ended the stream while capturing; the capture has already
    // torn itself down. Start failures are thrown by start() instead.
    std::function<void(const CaptureError& error)> onError;

    SystemAudioTapCapture();
    ~SystemAudioTapCapture();
    SystemAudioTapCapture(const SystemAudioTapCapture&) = delete;
    SystemAudioTapCapture& operator=(const SystemAudioTapCapture&) = delete;

    // Finishes when capture runs; fails with CaptureError, leaving nothing behind. Does nothing
    // while already running.
    QFuture<void> start();
    // Finishes when everything is torn down; never fails.
    QFuture<void> stop();

private:
    void startSync();
    void stopSync();
    void drain();
    void reportLoss(int error, std::uint64_t run);

    SerialExecutor queue_;
    TapSampleBuffer buffer_;
    std::unique_ptr<PulseConnection> connection_;
    std::unique_ptr<PulseRecordStream> stream_;
    std::unique_ptr<StreamResampler> converter_;
    RepeatingTicker timer_;
    double tapRate_ = 48000.0;
    bool running_ = false;
    bool audioDetected_ = false;
    bool permissionWarned_ = false;
    int permissionTicks_ = 0;
    // Tells a loss notice of an earlier run from one of the current run.
    std::uint64_t run_ = 0;
};
