/*
 * Runs the listening life cycle. listen, pause and stop check the phase and then start coroutines
 * that run on by themselves. beginListening checks microphone access, installs and loads the
 * engine, then starts the session and the capture. After that it either enters listening or
 * reports the failure. stopListening stops the capture, drains the transcription queue, ends the
 * provisional transcriber and drains translation, then goes idle and saves. startNewSession wires
 * a segmenter and a TranslationQueue whose callbacks feed timed segments into the transcript. The
 * flags isStarting_ and isStoppingSession_, together with phase_, let a stop that began during a
 * start supersede it.
 */
#include "app/session/AppModel.h"

#include "core/support/DescribedError.h"

#include "app/audio/CaptureError.h"
#include "app/audio/MicrophoneError.h"
#include "app/audio/SoundServer.h"
#include "core/session/ProvisionalTranscriber.h"
#include "core/session/TranscriptionQueue.h"
#include "core/support/CancellableSleep.h"
#include "core/support/CancellationError.h"
#include "core/translation/TranslationQueue.h"

#include <QCoroFuture>

#include <chrono>

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Start failures the window already shows through its permission banners.
bool isShownAsPermissionIssue(const std::exception_ptr& failure, bool& systemAudioSuspected)
{
    // Cleared first, so every branch that does not set it returns with it false.
    systemAudioSuspected = false;
    try {
        std::rethrow_exception(failure);
    } catch (const CaptureError& error) {
        using Case = CaptureError::Case;
        const Case kind = error.errorCase();
        // Only these three capture cases point to system-audio permission. The return value equals
        // the flag, so every other capture error gets the error banner.
        systemAudioSuspected = kind == Case::tapCreationFailed || kind == Case::startFailed
                            || kind == Case::deviceNotAlive;
        return systemAudioSuspected;
    } catch (const MicrophoneError& error) {
        using Case = MicrophoneError::Case;
        // The microphone banner comes from microphoneIssue_, which ensureMicrophoneAccess
        // published before it threw, so these errors need no flag.
        return error.errorCase() == Case::permissionDenied
            || error.errorCase() == Case::permissionPromptUnavailable;
    } catch (const CancellationError&) {
        // The user cancelled the download; nothing went wrong.
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void AppModel::listen()
{
    // Only idle or paused may start. A session that is already listening, starting to finish or
    // finishing is left alone.
    if (phase_ != Phase::idle && phase_ != Phase::paused) return;
    if (isTranscribingAudioFile_) return;
    setErrorBanner(std::nullopt);
    // Runs on by itself and handles its own failures.
    beginListening();
}

void AppModel::pause()
{
    if (phase_ != Phase::listening) return;
    pauseListening();
}

void AppModel::stop()
{
    if (!isActive()) return;
    stopListening();
}

bool AppModel::startSuperseded(Phase phaseAtStart) const
{
    // True when a stop began or the phase moved since the start. For example, a start from paused
    // is superseded once stopListening publishes finishing.
    return isStoppingSession_ || phase_ != phaseAtStart;
}

QCoro::Task<> AppModel::beginListening()
{
    // A second call while one start is still running returns, so two starts never run at the same
    // time.
    if (isStarting_) co_return;
    publish(isStarting_, true, &AppModel::isStartingChanged);
    QPointer<AppModel> self(this);
    const Phase phaseAtStart = phase_;
    // Only capture failures reported during this start are counted; the capture stores them while
    // the start goes on.
    startCaptureFailure_.reset();

    std::exception_ptr failure;
    bool superseded = false;
    try {
        QCoro::Task<> access = ensureMicrophoneAccess();
        co_await access;
        // Each await may outlive the model, so the guarded pointer is checked before any member is
        // touched again.
        if (!self) co_return;
        QCoro::Task<> installed = ensureEngineInstalled(true, {});
        co_await installed;
        if (!self) co_return;
        // The loading activity is shown only while a load is actually needed, and it is cleared
        // again here or in the failure path.
        if (!engine_) {
            publish(speechActivity_, std::optional<ModelActivity>(ModelActivity{
                                         activeEngine().loadingMessage(), std::nullopt}),
                    &AppModel::speechActivityChanged);
            QCoro::Task<> loaded = ensureEngineLoaded();
            co_await loaded;
            if (!self) co_return;
            publish(speechActivity_, std::nullopt, &AppModel::speechActivityChanged);
        }
        superseded = startSuperseded(phaseAtStart);
        if (!superseded) {
            // A session left active by a paused or failed start is continued, so its segments and
            // timeline carry on.
            if (!isSessionActive_) startNewSession();
            QCoro::Task<> started = startCapture();
            co_await started;
            if (!self) co_return;
            superseded = startSuperseded(phaseAtStart);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // A capture that failed while the rest of the start went on fails the start.
    auto captureFailure = std::exchange(startCaptureFailure_, std::nullopt);
    // An exception or a superseded start already decides the outcome, so a capture failure is
    // reported only when neither happened.
    if (failure || superseded) captureFailure.reset();

    if (!failure && !superseded && !captureFailure) {
        publish(phase_, Phase::listening, &AppModel::phaseChanged);
        // resumedAt_ marks the start of this running stretch. The timer adds the time since then
        // to elapsedBase_.
        resumedAt_ = std::chrono::steady_clock::now();
        startTimer();
        publish(permissionIssue_, false, &AppModel::permissionIssueChanged);
        publish(soundServerIssue_, false, &AppModel::soundServerIssueChanged);
        publish(isStarting_, false, &AppModel::isStartingChanged);
        co_return;
    }

    publish(speechActivity_, std::nullopt, &AppModel::speechActivityChanged);
    // Every failed or superseded start stops whatever capture may already be running before
    // anything is reported.
    QCoro::Task<> stopped = stopCapture();
    co_await stopped;
    if (!self) co_return;
    // Reports go in this order: capture failure, then an unreachable sound server, then any other
    // exception. A start that was only superseded reports nothing.
    if (captureFailure) {
        showCaptureFailure(captureFailure->first, captureFailure->second);
    } else if (SoundServer::isUnreachable(failure)) {
        publish(soundServerIssue_, true, &AppModel::soundServerIssueChanged);
    } else if (failure) {
        bool systemAudioSuspected = false;
        if (!isShownAsPermissionIssue(failure, systemAudioSuspected))
            setErrorBanner(DescribedError::descriptionOf(failure));
        if (systemAudioSuspected)
            publish(permissionIssue_, true, &AppModel::permissionIssueChanged);
    }
    // The phase stays; a session started here stays active for the next start to continue.
    publish(isStarting_, false, &AppModel::isStartingChanged);
}

// Stops the capture first, so no audio arrives after the segmenter flush. It then closes the
// provisional text and banks the elapsed time.
QCoro::Task<> AppModel::pauseListening()
{
    QPointer<AppModel> self(this);
    QCoro::Task<> stopped = stopCapture();
    co_await stopped;
    if (!self) co_return;
    if (segmenter_) segmenter_->flush();
    closeProvisional();
    accumulateElapsed();
    stopTimer();
    // A stop that began meanwhile owns the phase.
    if (phase_ == Phase::listening && !isStoppingSession_)
        publish(phase_, Phase::paused, &AppModel::phaseChanged);
}

QCoro::Task<> AppModel::stopListening()
{
    // Set for the whole stop. It blocks a second stop, marks running starts as superseded and
    // keeps pauseListening from publishing paused.
    if (isStoppingSession_) co_return;
    isStoppingSession_ = true;
    QPointer<AppModel> self(this);

    QCoro::Task<> stopped = stopCapture();
    co_await stopped;
    if (!self) co_return;
    if (segmenter_) segmenter_->flush();
    closeProvisional();
    accumulateElapsed();
    stopTimer();
    // Finishing covers the drains below; idle is published only after both queues have finished.
    publish(phase_, Phase::finishing, &AppModel::phaseChanged);

    // A local copy keeps the queue alive through the drain even if queue_ is replaced meanwhile.
    if (std::shared_ptr<TranscriptionQueue> queue = queue_) {
        QCoro::Task<> drained = queue->drain();
        co_await drained;
        if (!self) co_return;
    }
    // The provisional reader is ended after the queue drains but before queue_ and segmenter_ are
    // released.
    QCoro::Task<> provisionalEnded = endProvisional();
    co_await provisionalEnded;
    if (!self) co_return;
    queue_.reset();
    segmenter_.reset();
    QCoro::Task<> translationDrained = drainTranslationQueue();
    co_await translationDrained;
    if (!self) co_return;
    translationQueue_.reset();
    publish(translationPending_, 0, &AppModel::translationPendingChanged);
    // With no active session, the next listen goes through startNewSession.
    isSessionActive_ = false;
    publish(phase_, Phase::idle, &AppModel::phaseChanged);

    // A save failure is swallowed here, so the flag below is still cleared after a failed export.
    if (hasTranscriptText()) {
        try {
            QCoro::Task<> saved = saveTranscript();
            co_await saved;
        } catch (...) {
            // The export reports its own failures.
        }
        if (!self) co_return;
    } else {
        flashMessage(QStringLiteral("No speech detected"));
    }
    // Reached only while the model exists; from here listen may start again.
    isStoppingSession_ = false;
}

void AppModel::startNewSession()
{
    isSessionActive_ = true;
    // Elapsed time restarts at zero for each session; pauses within a session keep adding to it.
    elapsedBase_ = 0.0;
    resumedAt_.reset();
    publish(elapsed_, 0.0, &AppModel::elapsedChanged);
    publish(pendingSegments_, 0, &AppModel::pendingSegmentsChanged);
    publish(inputLevel_, 0.0f, &AppModel::inputLevelChanged);
    publish(detectedLanguage_, std::nullopt, &AppModel::detectedLanguageChanged);
    // The translation the kept segments already have stays (their new lines follow it): dropped
    // here to be made again, it was lost whenever the start failed or ended first.
    if (translationSeeded_) {
        // With the seed kept, only the old queue and its counters go, and the translated text
        // stays.
        translationQueue_.reset();
        publish(translationSkippedMessage_, std::nullopt, &AppModel::translationSkippedMessageChanged);
        publish(translationPending_, 0, &AppModel::translationPendingChanged);
    } else {
        resetTranslation();
    }
    scheduleTranscriptSave();

    // The timeline goes on from the last known end of earlier sessions.
    sessionTimelineStart_ = 0;
    for (const std::optional<SegmentTime>& time : segmentTimes_)
        if (time) sessionTimelineStart_ = std::max(sessionTimelineStart_, time->range.end);
    QPointer<AppModel> self(this);
    segmenter_ = std::make_unique<SpeechSegmenter>();
    segmenter_->onSegment = [self](std::vector<float> segment) {
        // Without a queue, which happens when no engine was loaded, segments are dropped here.
        if (!self || !self->queue_) return;
        // Its text so far stays until the final text takes its place.
        if (self->provisional_) self->provisional_->close();
        const SpeechSegmenter& segmenter = *self->segmenter_;
        const double rate = segmenter.config().sampleRate;
        const SpeechSegmenter::Span span = segmenter.deliveredSpan();
        // Audio reaches the segmenter as it is played: the segment began as long ago as the
        // stream has run on since its start.
        const QDateTime startedAt = QDateTime::currentDateTimeUtc().addMSecs(
            -qint64(double(segmenter.position() - span.start) / rate * 1000));
        self->queue_->submit(std::move(segment),
                             SegmentTime{{self->sessionTimelineStart_ + double(span.start) / rate,
                                          self->sessionTimelineStart_ + double(span.end) / rate},
                                         startedAt});
    };

    // The queue of the previous session is released even when no new one is built because there is
    // no engine.
    queue_.reset();
    if (engine_) {
        queue_ = std::make_shared<TranscriptionQueue>(engine_, language_);
        queue_->onOutput = [self](const EngineOutput& output, const SegmentTime& time) {
            if (self) self->handleSegmentResult(output, time);
        };
        queue_->onError = [self](const QString& message) {
            if (self) self->setErrorBanner(message);
        };
        queue_->onPendingChange = [self](int pending) {
            if (!self) return;
            self->publish(self->pendingSegments_, pending, &AppModel::pendingSegmentsChanged);
            // The last final text is in (or there was none): nothing read so far stands for it.
            if (pending == 0)
                self->publish(self->provisionalText_, QString(), &AppModel::provisionalTextChanged);
        };
        startProvisional();
    }

    // The translation queue is set up only for a target that has a language, and the kept segments
    // are submitted again only when the seed flag allows it.
    if (translationTarget_.language()) {
        configureTranslationQueue();
        retranslateExistingSegments();
    }
}

void AppModel::handleSegmentResult(const EngineOutput& output, const SegmentTime& time)
{
    if (output.detectedLanguage)
        publish(detectedLanguage_, output.detectedLanguage, &AppModel::detectedLanguageChanged);
    // The dictionary-replaced text goes to translation; appendSegment gets the engine's raw text.
    const QString replaced = compiledDictionary_.applyWithCount(output.text).text;
    // A segment the transcript drops is not translated either, so both stay line for line.
    publish(provisionalText_, QString(), &AppModel::provisionalTextChanged);
    if (!appendSegment(output.text, time)) return;
    if (translationQueue_) {
        // Once any segment is submitted, retranslateExistingSegments will not submit the kept
        // segments a second time.
        translationSeeded_ = true;
        // The source language is the detected one when the engine gave it, otherwise the session
        // language's code.
        translationQueue_->submit(replaced,
                                  output.detectedLanguage.value_or(language_.whisperCode()));
    }
}

void AppModel::startTimer()
{
    // The previous loop is cancelled first, so only one ticking loop runs.
    timerTask_.cancel();
    QPointer<AppModel> self(this);
    timerTask_ = TaskHandle::start([self](CancellationToken token) -> QCoro::Task<> {
        while (!token.isCancelled()) {
            QCoro::Task<> tick = sleepUnlessCancelled(clockInterval, token);
            co_await tick;
            if (token.isCancelled() || !self) co_return;
            // resumedAt_ is empty while paused, so the loop leaves the shown time unchanged.
            if (self->resumedAt_) {
                self->publish(self->elapsed_, self->elapsedBase_ + secondsSince(*self->resumedAt_),
                              &AppModel::elapsedChanged);
            }
        }
    });
}

void AppModel::stopTimer()
{
    timerTask_.cancel();
    timerTask_ = {};
}

void AppModel::accumulateElapsed()
{
    // For example, a base of 10.0 s and a stretch that resumed 4.5 s ago give 14.5 s, and the
    // stretch is closed.
    if (resumedAt_) {
        elapsedBase_ += secondsSince(*resumedAt_);
        resumedAt_.reset();
    }
    publish(elapsed_, elapsedBase_, &AppModel::elapsedChanged);
}

QCoro::Task<> AppModel::ensureMicrophoneAccess()
{
    // Sources without a microphone skip the check and leave microphoneIssue_ as it is.
    if (!audioSource_.usesMicrophone()) co_return;
    QPointer<AppModel> self(this);
    QFuture<MicrophoneAccess> request = services_.requestMicrophoneAccess();
    const MicrophoneAccess access = co_await request;
    if (!self) co_return;
    if (access == MicrophoneAccess::granted) {
        publish(microphoneIssue_, std::nullopt, &AppModel::microphoneIssueChanged);
        co_return;
    }
    // The issue is published before throwing, so beginListening's catch shows the permission
    // banner rather than an error banner.
    publish(microphoneIssue_, std::optional<MicrophoneAccess>(access),
            &AppModel::microphoneIssueChanged);
    if (access == MicrophoneAccess::promptUnavailable)
        throw MicrophoneError::permissionPromptUnavailable();
    throw MicrophoneError::permissionDenied();
}
