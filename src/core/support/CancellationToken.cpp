/*
 * Keeps the flag and the pending handlers in one State that every copy of a token shares. cancel()
 * sets the flag once and hands each stored handler to its context's event loop. onCancel() stores
 * a handler, or queues it at once if cancellation has already happened.
 */
#include "core/support/CancellationToken.h"

#include "core/support/CancellationError.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <vector>

struct CancellationToken::State {
    std::atomic<bool> cancelled = false;
    QMutex mutex;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> handlers;
};

namespace {

void post(QObject* context, std::function<void()> handler)
{
    QMetaObject::invokeMethod(context, std::move(handler), Qt::QueuedConnection);
}

} // namespace

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const
{
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> handlers;
    {
        QMutexLocker lock(&state_->mutex);
        // The flag is set under the same mutex that onCancel() takes, so no handler can be stored
        // after the swap and then never run. The exchange makes any later cancel() return here, so
        // each handler is posted at most once.
        if (state_->cancelled.exchange(true)) return;
        handlers.swap(state_->handlers);
    }
    // Handlers are posted after the lock is released. A destroyed context leaves its QPointer
    // null, and its handler is dropped.
    for (auto& [context, handler] : handlers) {
        if (context) post(context, std::move(handler));
    }
}

bool CancellationToken::isCancelled() const
{
    return state_->cancelled.load();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled()) throw CancellationError();
}

void CancellationToken::onCancel(QObject* context, std::function<void()> handler) const
{
    QMutexLocker lock(&state_->mutex);
    if (state_->cancelled) {
        post(context, std::move(handler));
        return;
    }
    state_->handlers.emplace_back(context, std::move(handler));
}
