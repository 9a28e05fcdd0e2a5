#include "core/session/TranscriptionQueue.h"

#include "core/support/DescribedError.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QPromise>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>

TranscriptionQueue::TranscriptionQueue(std::shared_ptr<SpeechEngine> engine,
                                       LanguageChoice language)
    : engine_(std::move(engine))
    , language_(language)
{
}

void TranscriptionQueue::submit(std::vector<float> samples, SegmentTime time)
{
    ++pending_;
    if (onPendingChange) onPendingChange(pending_);
    // Each item finishes its own promise; the next item and drain() wait on its future.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QFuture<void> predecessor = tail_;
    tail_ = done->future();
    // Runs on by itself; the task object is not needed to keep it going.
    work(weak_from_this(), predecessor, engine_, language_, std::move(samples), time, done);
}

QCoro::Task<> TranscriptionQueue::work(std::weak_ptr<TranscriptionQueue> queue,
                                       QFuture<void> predecessor,
                                       std::shared_ptr<SpeechEngine> engine,
                                       LanguageChoice language, std::vector<float> samples,
                                       SegmentTime time, std::shared_ptr<QPromise<void>> done)
{
    const auto finish = qScopeGuard([done] { done->finish(); });
    // Start on a later turn of the event loop: an engine that answers at once must not call
    // back into the owner from inside submit(), which runs in the middle of feeding audio.
    QCoro::Task<> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await nextTurn;
    // A predecessor never fails; it only reports.
    if (predecessor.isValid()) co_await predecessor;

    std::optional<EngineOutput> output;
    std::exception_ptr failure;
    try {
        QFuture<EngineOutput> result = engine->transcribe(std::move(samples), language);
        output = co_await result;
    } catch (...) {
        failure = std::current_exception();
    }

    auto self = queue.lock();
    if (!self) co_return;
    self->pending_ = std::max(0, self->pending_ - 1);
    if (self->onPendingChange) self->onPendingChange(self->pending_);
    if (failure) {
        if (self->onError) self->onError(DescribedError::descriptionOf(failure));
    } else if (!output->text.isEmpty() && self->onOutput) {
        self->onOutput(*output, time);
    }
}

QCoro::Task<> TranscriptionQueue::drain()
{
    const std::weak_ptr<TranscriptionQueue> self = weak_from_this();
    // Segments submitted while this waits are waited for too: clearing the tail under a running
    // item would let the next segment start beside it and its result count as already done.
    while (tail_.isValid() && !tail_.isFinished()) {
        QFuture<void> tail = tail_;
        co_await tail;
        // The owner may have released the queue meanwhile.
        if (self.expired()) co_return;
    }
    tail_ = QFuture<void>();
    pending_ = 0;
    if (onPendingChange) onPendingChange(0);
}
