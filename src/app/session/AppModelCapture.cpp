#include "app/session/AppModel.h"

#include "core/support/DescribedError.h"

#include "app/audio/MicrophoneError.h"
#include "app/audio/SoundServer.h"
#include "core/session/AudioLevel.h"
#include "core/support/CancellableSleep.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// The largest block the segmenter is fed at a time.
constexpr int feedBlock = 4096;

// How long the level stands without new samples; the meter's glide to zero comes on top.
constexpr std::chrono::milliseconds levelHold{200};

// Captures call back on their own threads; the controller's state lives on the UI thread. The
// work holds the controller weakly and is dropped once it is gone.
void onUiThread(QPointer<AppModel> model, std::function<void(AppModel&)> work)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [model, work = std::move(work)] {
            if (model) work(*model);
        },
        Qt::QueuedConnection);
}

std::optional<MicrophoneAccess> accessFor(MicrophoneAuthorization status)
{
    switch (status) {
    case MicrophoneAuthorization::authorized: return std::nullopt;
    case MicrophoneAuthorization::notDetermined: return MicrophoneAccess::promptUnavailable;
    default: return MicrophoneAccess::refused;
    }
}

bool isMicrophonePermissionError(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MicrophoneError& error) {
        return error.errorCase() == MicrophoneError::Case::permissionDenied
            || error.errorCase() == MicrophoneError::Case::permissionPromptUnavailable;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<> AppModel::startCapture()
{
    QPointer<AppModel> self(this);
    const AudioSource source = audioSource_;
    ++captureGeneration_;
    mixer_.emplace();

    if (source.usesSystemAudio()) {
        std::unique_ptr<LiveCapture> system = services_.makeCapture(AudioMixer::Channel::system);
        wireCapture(*system, AudioMixer::Channel::system);
        QFuture<void> started = system->start();
        co_await started;
        if (!self) co_return;
        capture_ = std::move(system);
    }
    if (source.usesMicrophone()) {
        QCoro::Task<> started = startMicrophoneCapture(source == AudioSource::both);
        co_await started;
    }
}

QCoro::Task<> AppModel::startMicrophoneCapture(bool allowingSystemAudio)
{
    QPointer<AppModel> self(this);
    std::unique_ptr<LiveCapture> microphone =
        services_.makeCapture(AudioMixer::Channel::microphone);
    wireCapture(*microphone, AudioMixer::Channel::microphone);
    std::exception_ptr failure;
    try {
        QFuture<void> started = microphone->start();
        co_await started;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (!failure) {
        microphoneCapture_ = std::move(microphone);
        co_return;
    }
    // Without a server there is no authorisation to ask for, nor system audio to go on with.
    if (SoundServer::isUnreachable(failure)) std::rethrow_exception(failure);

    // Asking the sound server can take a moment; the UI thread does not wait for it.
    QFuture<MicrophoneAuthorization> asked = QtConcurrent::run(services_.microphoneAuthorization);
    const MicrophoneAuthorization status = co_await asked;
    if (!self) co_return;
    publish(microphoneIssue_, accessFor(status), &AppModel::microphoneIssueChanged);
    if (allowingSystemAudio) {
        // With both sources, listening goes on with system audio alone.
        if (status == MicrophoneAuthorization::authorized) setErrorBanner(DescribedError::descriptionOf(failure));
        co_return;
    }
    if (status == MicrophoneAuthorization::authorized) std::rethrow_exception(failure);
    if (status == MicrophoneAuthorization::notDetermined)
        throw MicrophoneError::permissionPromptUnavailable();
    throw MicrophoneError::permissionDenied();
}

QCoro::Task<> AppModel::stopCapture()
{
    QPointer<AppModel> self(this);
    const int generation = captureGeneration_;
    // Taken at once, so a start that follows while this waits keeps its own captures.
    std::unique_ptr<LiveCapture> system = std::move(capture_);
    std::unique_ptr<LiveCapture> microphone = std::move(microphoneCapture_);
    if (system) {
        QFuture<void> stopped = system->stop();
        co_await stopped;
        if (!self) co_return;
    }
    if (microphone) {
        QFuture<void> stopped = microphone->stop();
        co_await stopped;
        if (!self) co_return;
    }
    // Blocks delivered until here were still mixed; later ones find no mixer. A capture started
    // meanwhile has a mixer of its own.
    if (generation != captureGeneration_) co_return;
    // What one channel holds while it waits for the other is the end of what was heard.
    const QList<AudioMixer::Channel> expected = audioSource_.channels();
    while (mixer_) {
        const std::vector<float> block = mixer_->drainHeld(expected, feedBlock);
        if (block.empty()) break;
        if (segmenter_) segmenter_->append(block);
    }
    mixer_.reset();
    levelDecayTask_.cancel();
    publish(inputLevel_, 0.0f, &AppModel::inputLevelChanged);
}

void AppModel::wireCapture(LiveCapture& capture, AudioMixer::Channel channel)
{
    const QPointer<AppModel> self(this);
    const int generation = captureGeneration_;
    capture.onSamples = [self, channel](std::vector<float> samples) {
        onUiThread(self, [channel, samples = std::move(samples)](AppModel& model) mutable {
            model.receive(channel, std::move(samples));
        });
    };
    capture.onError = [self, channel, generation](std::exception_ptr error) {
        onUiThread(self, [channel, error, generation](AppModel& model) {
            // A capture of an earlier start says nothing about the current one.
            if (generation == model.captureGeneration_) model.captureFailed(channel, error);
        });
    };
    if (channel != AudioMixer::Channel::system) return;
    capture.onPermissionSuspected = [self] {
        onUiThread(self, [](AppModel& model) {
            model.publish(model.permissionIssue_, true, &AppModel::permissionIssueChanged);
        });
    };
    capture.onAudioDetected = [self] {
        onUiThread(self, [](AppModel& model) {
            model.publish(model.permissionIssue_, false, &AppModel::permissionIssueChanged);
        });
    };
}

void AppModel::receive(AudioMixer::Channel channel, std::vector<float> samples)
{
    if (!mixer_) return;
    mixer_->append(samples, channel);
    const QList<AudioMixer::Channel> expected = audioSource_.channels();
    bool fed = false;
    float loudest = 0.0f;
    for (;;) {
        // A segment finished by this block reaches the queue from inside append().
        const std::vector<float> block = mixer_->drain(expected, feedBlock);
        if (block.empty()) break;
        fed = true;
        loudest = std::max(loudest, AudioLevel::meter(block));
        if (segmenter_) segmenter_->append(block);
    }
    if (fed) updateProvisional();
    // Silence shows as silence; a mixer still waiting for the other channel changes nothing.
    if (!fed) return;
    publish(inputLevel_, loudest, &AppModel::inputLevelChanged);
    if (loudest > 0.0f) holdInputLevel();
}

void AppModel::holdInputLevel()
{
    // Samples stop coming when a sink is suspended or a capture stalls; the meter must not
    // freeze at the last level then.
    levelDecayTask_.cancel();
    QPointer<AppModel> self(this);
    levelDecayTask_ = TaskHandle::start([self](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<> held = sleepUnlessCancelled(levelHold, token);
        co_await held;
        if (token.isCancelled() || !self) co_return;
        self->publish(self->inputLevel_, 0.0f, &AppModel::inputLevelChanged);
    });
}

void AppModel::captureFailed(AudioMixer::Channel channel, std::exception_ptr error)
{
    // A capture that fails while being stopped, or after, changes nothing.
    if (isStoppingSession_) return;
    if (isStarting_ && phase_ != Phase::listening) {
        // The start is still under way: it fails with this instead of listening half-started.
        if (!startCaptureFailure_) startCaptureFailure_.emplace(channel, error);
        return;
    }
    if (phase_ != Phase::listening) return;
    showCaptureFailure(channel, error);
    accumulateElapsed();
    stopTimer();
    publish(phase_, Phase::paused, &AppModel::phaseChanged);
    haltCapturesAfterFailure();
}

void AppModel::showCaptureFailure(AudioMixer::Channel channel, const std::exception_ptr& error)
{
    if (SoundServer::isUnreachable(error)) {
        publish(soundServerIssue_, true, &AppModel::soundServerIssueChanged);
        return;
    }
    QString prefix = QStringLiteral("System audio capture stopped: ");
    if (channel == AudioMixer::Channel::microphone) {
        prefix = QStringLiteral("Microphone capture stopped: ");
        if (isMicrophonePermissionError(error)) {
            const bool undetermined =
                services_.microphoneAuthorization() == MicrophoneAuthorization::notDetermined;
            const MicrophoneAccess issue =
                undetermined ? MicrophoneAccess::promptUnavailable : MicrophoneAccess::refused;
            publish(microphoneIssue_, std::optional<MicrophoneAccess>(issue),
                    &AppModel::microphoneIssueChanged);
        }
    }
    setErrorBanner(prefix + DescribedError::descriptionOf(error));
}

QCoro::Task<> AppModel::haltCapturesAfterFailure()
{
    // With both sources the other capture would go on recording into a session shown as
    // paused; it stops like a pause stops it, and what was heard so far is still transcribed.
    QPointer<AppModel> self(this);
    const int generation = captureGeneration_;
    QCoro::Task<> stopped = stopCapture();
    co_await stopped;
    if (!self || generation != captureGeneration_) co_return;
    if (segmenter_) segmenter_->flush();
}
