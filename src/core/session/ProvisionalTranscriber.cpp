/*
 * update checks state and timing, copies the open utterance and starts read as a coroutine that no
 * one awaits. read reports back to finished through a weak pointer, and finished sets the earliest
 * next start and passes the text on. generation_ ties a reading to the utterance it began on, and
 * close bumps it so a late result is dropped. running_ finishes with the reading's promise, and
 * idle returns it.
 */
#include "core/session/ProvisionalTranscriber.h"

#include "core/session/SpeechSegmenter.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QPromise>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>

ProvisionalTranscriber::ProvisionalTranscriber(std::shared_ptr<SpeechEngine> engine,
                                               LanguageChoice language, Clock clock)
    : engine_(std::move(engine))
    , language_(language)
    , clock_(std::move(clock))
{
}

double ProvisionalTranscriber::steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ProvisionalTranscriber::update(const SpeechSegmenter& segmenter, bool finalsPending)
{
    // Skipped while off, while final transcriptions wait, or while the previous reading's future
    // is still running.
    if (isOff_ || finalsPending || (running_.isValid() && !running_.isFinished())) return;
    if (segmenter.openSpeechSeconds() < minimumSpeech) return;
    const double now = clock_();
    // nextAllowed_ starts at 0, so timing never holds back the first reading.
    if (now < nextAllowed_) return;
    startedAt_ = now;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    running_ = done->future();
    read(weak_from_this(), engine_, segmenter.openUtterance(), language_, generation_, done);
}

void ProvisionalTranscriber::close()
{
    ++generation_;
}

QFuture<void> ProvisionalTranscriber::idle() const
{
    return running_.isValid() ? running_ : QtFuture::makeReadyFuture();
}

QCoro::Task<> ProvisionalTranscriber::read(std::weak_ptr<ProvisionalTranscriber> owner,
                                           std::shared_ptr<SpeechEngine> engine,
                                           std::vector<float> samples, LanguageChoice language,
                                           int generation, std::shared_ptr<QPromise<void>> done)
{
    // The guard finishes the promise on every way out of the coroutine, including an exception and
    // an owner that is gone.
    const auto finish = qScopeGuard([done] { done->finish(); });
    // Not from inside update(), which runs in the middle of feeding audio.
    QCoro::Task<> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await nextTurn;
    std::optional<QString> text;
    try {
        QFuture<EngineOutput> result = engine->transcribeProvisional(std::move(samples), language);
        text = (co_await result).text;
    } catch (...) {
        // The final transcription of the same audio reports what went wrong.
    }
    // The weak pointer lets the transcriber be destroyed during a reading, and the result is then
    // discarded. The cost is the clock now minus startedAt_.
    if (auto self = owner.lock()) self->finished(text, generation, self->clock_() - self->startedAt_);
}

void ProvisionalTranscriber::finished(const std::optional<QString>& text, int generation, double cost)
{
    // A reading of an utterance that has ended was cut short for its final text: not a cost.
    if (generation != generation_) return;
    // A reading that cost 0.4 s waits max(1.0, 0.6) = 1 s; one that cost 2.0 s waits 3.0 s.
    nextAllowed_ = clock_() + std::max(minimumInterval, costFactor * cost);
    if (cost > tooSlow) {
        isOff_ = true;
        if (onTooSlow) onTooSlow(cost);
        return;
    }
    // A failed reading has no text: it still sets the interval but shows nothing.
    if (text && onText) onText(*text);
}
