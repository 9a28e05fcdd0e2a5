/*
 * Starts a coroutine body on the calling thread and mirrors its end into a QFuture. The promise is
 * started before the body runs. A scope guard finishes the promise whichever way run exits, after
 * any exception has been stored.
 */
#include "core/support/TaskHandle.h"

#include <QPromise>
#include <QScopeGuard>

#include <memory>

namespace {

QCoro::Task<> run(std::function<QCoro::Task<>(CancellationToken)> body, CancellationToken token,
                  std::shared_ptr<QPromise<void>> promise)
{
    const auto finish = qScopeGuard([promise] { promise->finish(); });
    try {
        // Calling body can itself throw before any task exists; it sits inside the try so that
        // this failure also reaches the future.
        QCoro::Task<> task = body(token);
        co_await task;
    } catch (...) {
        promise->setException(std::current_exception());
    }
}

} // namespace

TaskHandle TaskHandle::start(std::function<QCoro::Task<>(CancellationToken)> body)
{
    TaskHandle handle;
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    handle.future_ = promise->future();
    // The coroutine keeps itself alive; the handle only observes it.
    run(std::move(body), handle.token_, promise);
    return handle;
}
