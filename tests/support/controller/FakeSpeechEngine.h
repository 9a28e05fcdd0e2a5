#pragma once

#include "core/session/EngineError.h"
#include "core/session/SpeechEngine.h"

#include <QFuture>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

// A speech engine the test controls. By default every call finishes at once: load and prepare
// succeed, transcribe answers with respond(samples). With holdTranscriptions set, each
// transcription waits until the test calls finishNext() or failNext(), in arrival order.
class FakeSpeechEngine : public SpeechEngine {
public:
    explicit FakeSpeechEngine(EngineID id = EngineID::whisperTurbo) : id_(id) {}

    std::function<EngineOutput(const std::vector<float>& samples)> respond =
        [](const std::vector<float>& samples) {
            return EngineOutput{QStringLiteral("segment of %1 samples").arg(samples.size()),
                                QStringLiteral("en")};
        };
    // Thrown by load() or prepare() when set.
    std::exception_ptr loadFailure;
    std::exception_ptr prepareFailure;
    // Progress reported during load.
    std::vector<double> loadProgress;
    bool holdTranscriptions = false;
    // Seconds of file segments it takes at once (segmentBatchSeconds); they arrive together as
    // held transcriptions.
    double batchSeconds = 0;
    // load() finishes on a later turn of the event loop, as a model read on a worker thread.
    bool loadsLater = false;

    int loadCount = 0;
    int prepareCount = 0;
    int unloadCount = 0;
    std::vector<LanguageChoice> transcribedLanguages;
    bool loaded = false;

    EngineID id() const override { return id_; }
    double segmentBatchSeconds() const override { return batchSeconds; }

    QFuture<void> load(Progress progress) override
    {
        ++loadCount;
        for (double fraction : loadProgress) {
            if (progress) progress(fraction);
        }
        if (loadFailure) return failed<void>(loadFailure);
        loaded = true;
        if (!loadsLater) return QtFuture::makeReadyFuture();
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        QTimer::singleShot(0, [promise] { promise->finish(); });
        return promise->future();
    }

    QFuture<void> prepare(LanguageChoice, Progress) override
    {
        ++prepareCount;
        if (prepareFailure) return failed<void>(prepareFailure);
        return QtFuture::makeReadyFuture();
    }

    QFuture<void> unload() override
    {
        ++unloadCount;
        loaded = false;
        return QtFuture::makeReadyFuture();
    }

    QFuture<EngineOutput> transcribe(std::vector<float> samples, LanguageChoice language) override
    {
        transcribedLanguages.push_back(language);
        if (!loaded) return failed<EngineOutput>(std::make_exception_ptr(EngineError::notLoaded()));
        auto promise = std::make_shared<QPromise<EngineOutput>>();
        promise->start();
        QFuture<EngineOutput> future = promise->future();
        held_.push_back({std::move(samples), promise});
        mostHeld = std::max(mostHeld, heldCount());
        if (!holdTranscriptions) finishNext();
        return future;
    }

    // Readings of an utterance still being spoken: answered at once, apart from the
    // transcriptions above, each one's sample count kept.
    std::function<EngineOutput(const std::vector<float>& samples)> respondProvisional =
        [](const std::vector<float>& samples) {
            return EngineOutput{QStringLiteral("so far %1 samples").arg(samples.size()),
                                QStringLiteral("en")};
        };
    std::vector<std::size_t> provisionalReadings;

    QFuture<EngineOutput> transcribeProvisional(std::vector<float> samples, LanguageChoice) override
    {
        provisionalReadings.push_back(samples.size());
        return QtFuture::makeReadyFuture(respondProvisional(samples));
    }

    // Transcriptions waiting for the test, and the most that ever waited at once.
    int heldCount() const { return static_cast<int>(held_.size()); }
    int mostHeld = 0;

    void finishNext()
    {
        Held next = take();
        next.promise->addResult(respond(next.samples));
        next.promise->finish();
    }

    void failNext(std::exception_ptr error)
    {
        Held next = take();
        next.promise->setException(error);
        next.promise->finish();
    }

private:
    struct Held {
        std::vector<float> samples;
        std::shared_ptr<QPromise<EngineOutput>> promise;
    };

    Held take()
    {
        Held next = std::move(held_.front());
        held_.pop_front();
        return next;
    }

    template <typename T>
    static QFuture<T> failed(std::exception_ptr error)
    {
        QPromise<T> promise;
        promise.start();
        promise.setException(error);
        promise.finish();
        return promise.future();
    }

    EngineID id_;
    std::deque<Held> held_;
};
