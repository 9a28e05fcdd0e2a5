/*
 * Runs system-audio capture with every state change serialized on queue_. start() and stop()
 * submit startSync and stopSync, the ticker submits drain every 80 ms, and loss notices from the
 * sound server's thread are resubmitted there too. startSync builds the connection, finds the
 * default sink's monitor, creates a record stream whose frames handler averages into buffer_,
 * connects it and waits until it is ready; a throw from start() is followed by stopSync. run_
 * numbers each start so that a loss notice from an earlier run is ignored.
 */
#include "app/audio/SystemAudioTapCapture.h"

#include "app/audio/PulseConnection.h"
#include "app/audio/PulseIntrospection.h"
#include "app/audio/PulseRecordStream.h"
#include "app/audio/SoundServer.h"
#include "app/audio/StreamResampler.h"
#include "core/session/AudioLevel.h"

namespace {

constexpr auto drainPeriod = std::chrono::milliseconds(80);
// Fragments well below the drain period, so every drain finds fresh audio.
constexpr double fragmentSeconds = 0.02;
// With the 50 ms poll in waitUntilReady, this allows about five seconds before timing out.
constexpr int readinessAttempts = 100;
// Drain ticks of silence (about one second) before another process's playback is suspicious.
constexpr int silentTicksBeforeWarning = 12;

} // namespace

SystemAudioTapCapture::SystemAudioTapCapture() = default;

SystemAudioTapCapture::~SystemAudioTapCapture()
{
    // Teardown runs on the worker like every other state change, and the queue is then waited on
    // again before the members are destroyed.
    queue_.submit([this] { stopSync(); }).waitForFinished();
    queue_.waitForIdle();
}

QFuture<void> SystemAudioTapCapture::start()
{
    return queue_.submit([this] {
        try {
            startSync();
        } catch (...) {
            stopSync();
            throw;
        }
    });
}

QFuture<void> SystemAudioTapCapture::stop()
{
    return queue_.submit([this] { stopSync(); });
}

void SystemAudioTapCapture::startSync()
{
    if (running_)
        return;
    buffer_.reset();
    audioDetected_ = false;
    permissionWarned_ = false;
    permissionTicks_ = 0;
    // Both loss handlers capture this number, so their notices carry this run.
    const std::uint64_t run = ++run_;

    connection_ = std::make_unique<PulseConnection>("Orvane");
    connection_->setOnLost([this, run](int error) { reportLoss(error, run); });
    // A nonzero result is an error number; unreachable errors are told apart from other refusals.
    if (const int refused = connection_->connect()) {
        if (SoundServer::isUnreachableError(refused)) throw CaptureError::serverUnreachable(refused);
        throw CaptureError::tapCreationFailed(refused);
    }

    int error = 0;
    const auto monitor = PulseIntrospection::defaultSinkMonitor(*connection_, error);
    if (!monitor)
        throw CaptureError::aggregateCreationFailed(error);
    stream_ = std::make_unique<PulseRecordStream>(*connection_, "System audio", monitor->rate,
                                                  monitor->channels);
    if (!stream_->created())
        throw CaptureError::aggregateCreationFailed(connection_->error());
    // A monitor rate of 1 or less keeps the previous tapRate_, which is 48000 at first.
    if (monitor->rate > 1.0)
        tapRate_ = monitor->rate;

    // One channel, because buffer_ already holds mono samples.
    converter_ = StreamResampler::create(tapRate_, 1);
    if (!converter_)
        throw CaptureError::converterUnavailable();

    const int channels = stream_->channels();
    stream_->setOnFrames([this, channels](const float* data, std::size_t frames) {
        // Runs on the sound server's thread. The stream's channel count is captured so each
        // fragment is averaged to mono, e.g. a stereo pair becomes one value.
        buffer_.appendMono(data, frames, channels);
    });
    stream_->setOnLost([this, run](int error) { reportLoss(error, run); });
    // e.g. 48000 Hz * 0.02 = 960 frames.
    const auto fragmentFrames = std::size_t(tapRate_ * fragmentSeconds);
    if (const int refused = stream_->connect(monitor->name, fragmentFrames))
        throw CaptureError::ioProcCreationFailed(refused);

    switch (stream_->waitUntilReady(readinessAttempts, error)) {
    case PulseRecordStream::Readiness::ready:
        break;
    case PulseRecordStream::Readiness::failed:
        throw CaptureError::startFailed(error);
    case PulseRecordStream::Readiness::timedOut:
        throw CaptureError::deviceNotAlive();
    }

    running_ = true;
    // The tick only queues drain, so the ticker thread never touches capture state. running_ is
    // set before the ticker starts so the first drain is not skipped.
    timer_.start(drainPeriod, [this] { queue_.submit([this] { drain(); }); });
}

void SystemAudioTapCapture::stopSync()
{
    // With running_ false, drains that the ticker queued before the stop return at once.
    running_ = false;
    timer_.stop();
    // The stream goes before the connection, because the stream's destructor locks the connection.
    stream_.reset();
    connection_.reset();
    buffer_.reset();
    converter_.reset();
}

void SystemAudioTapCapture::drain()
{
    if (!running_)
        return;
    // take() empties the buffer, so each sample is converted only once.
    std::vector<float> samples = buffer_.take();
    if (!samples.empty() && converter_) {
        if (auto converted = converter_->process(samples.data(), samples.size())) {
            const float level = AudioLevel::meter(*converted);
            if (onSamples)
                onSamples(std::move(*converted), level);
        }
    }

    // nonZeroSeen stays true until the next reset, so once audio has been seen the silence check
    // below no longer runs in this run.
    if (buffer_.nonZeroSeen()) {
        if (audioDetected_)
            return;
        audioDetected_ = true;
        if (onAudioDetected)
            onAudioDetected();
        return;
    }
    // With 80 ms ticks, 12 silent drains are about 0.96 s. The counter restarts after each check,
    // so the server is asked at most about once a second.
    if (++permissionTicks_ < silentTicksBeforeWarning)
        return;
    permissionTicks_ = 0;
    // Warns at most once per run, and only when another process is playing.
    if (permissionWarned_ || !PulseIntrospection::isAnotherProcessPlaying(*connection_))
        return;
    permissionWarned_ = true;
    if (onPermissionSuspected)
        onPermissionSuspected();
}

void SystemAudioTapCapture::reportLoss(int error, std::uint64_t run)
{
    // Called on the sound server's thread, which the teardown stops: hand over to the worker.
    queue_.submit([this, error, run] {
        // Ignores notices that arrive after a stop or that come from an earlier run, e.g. a loss
        // from run 3 that is queued after run 4 started.
        if (!running_ || run != run_)
            return;
        stopSync();
        if (!onError)
            return;
        if (SoundServer::isUnreachableError(error))
            onError(CaptureError::serverUnreachable(error));
        else
            onError(CaptureError::streamLost(error));
    });
}
