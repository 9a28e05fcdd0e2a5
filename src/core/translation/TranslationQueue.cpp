#include "core/translation/TranslationQueue.h"

#include "core/support/DescribedError.h"
#include "core/translation/TranslationLanguageDetector.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QPromise>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>

TranslationQueue::TranslationQueue(std::shared_ptr<TranslationEngine> translator,
                                   TranslationLanguage target)
    : translator_(std::move(translator))
    , target_(target)
{
}

void TranslationQueue::submit(const QString& text, const std::optional<QString>& asrLanguage)
{
    ++pending_;
    if (onPendingChange) onPendingChange(pending_);
    // Each item finishes its own promise; the next item and drain() wait on its future.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const QFuture<void> predecessor = tail_;
    tail_ = done->future();
    // Runs on by itself; the task object is not needed to keep it going.
    work(weak_from_this(), predecessor, translator_, target_, text, asrLanguage, done);
}

QCoro::Task<> TranslationQueue::work(std::weak_ptr<TranslationQueue> queue,
                                     QFuture<void> predecessor,
                                     std::shared_ptr<TranslationEngine> translator,
                                     TranslationLanguage target, QString text,
                                     std::optional<QString> asrLanguage,
                                     std::shared_ptr<QPromise<void>> done)
{
    const auto finish = qScopeGuard([done] { done->finish(); });
    // The item starts on a later turn of the event loop, so that no callback runs inside
    // submit(), even for a segment that needs no translation.
    QCoro::Task<> nextTurn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await nextTurn;
    if (predecessor.isValid()) co_await predecessor;
    const TranslationLanguage source =
        TranslationLanguageDetector::resolveSource(text, asrLanguage, target);
    if (source == target) {
        if (auto self = queue.lock()) {
            self->finishOne();
            if (self->onSkipped) self->onSkipped(target);
        }
        co_return;
    }
    std::exception_ptr failure;
    if (auto self = queue.lock(); self && self->prepare) {
        auto prepare = self->prepare;
        self.reset();
        try {
            QCoro::Task<> prepared = prepare(source, target);
            co_await prepared;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    QString translated;
    if (!failure) {
        try {
            QCoro::Task<QString> result = translator->translate(text, source, target);
            translated = co_await result;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (auto self = queue.lock()) {
        self->finishOne();
        if (failure) {
            if (self->onError) self->onError(DescribedError::descriptionOf(failure));
        } else if (!translated.isEmpty() && self->onOutput) {
            self->onOutput(translated);
        }
    }
}

void TranslationQueue::finishOne()
{
    pending_ = std::max(0, pending_ - 1);
    if (onPendingChange) onPendingChange(pending_);
}

QCoro::Task<> TranslationQueue::drain()
{
    const std::weak_ptr<TranslationQueue> self = weak_from_this();
    // Segments submitted while this waits are waited for too: clearing the tail under a running
    // item would let the next one start beside it.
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
