#include "app/session/AppModel.h"

#include "core/support/DescribedError.h"

#include "app/audio/MicrophoneError.h"
#include "core/session/AudioLevel.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// The largest block the segmenter is fed at a time.
constexpr int feedBlock = 4096;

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
    mixer_.reset();
    publish(inputLevel_, 0.0f, &AppModel::inputLevelChanged);
}

void AppModel::wireCapture(LiveCapture& capture, AudioMixer::Channel channel)
{
    const QPointer<AppModel> self(this);
    capture.onSamples = [self, channel](std::vector<float> samples) {
        onUiThread(self, [channel, samples = std::move(samples)](AppModel& model) mutable {
            model.receive(channel, std::move(samples));
        });
    };
    capture.onError = [self, channel](std::exception_ptr error) {
        onUiThread(self, [channel, error](AppModel& model) {
            model.captureFailed(channel, error);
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
    float loudest = 0.0f;
    for (;;) {
        // A segment finished by this block reaches the queue from inside append().
        const std::vector<float> block = mixer_->drain(expected, feedBlock);
        if (block.empty()) break;
        loudest = std::max(loudest, AudioLevel::meter(block));
        if (segmenter_) segmenter_->append(block);
    }
    if (loudest > 0.0f) publish(inputLevel_, loudest, &AppModel::inputLevelChanged);
}

void AppModel::captureFailed(AudioMixer::Channel channel, std::exception_ptr error)
{
    // A capture that fails while being stopped, or after, changes nothing.
    if (phase_ != Phase::listening || isStoppingSession_) return;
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
    accumulateElapsed();
    stopTimer();
    publish(phase_, Phase::paused, &AppModel::phaseChanged);
    haltCapturesAfterFailure();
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
