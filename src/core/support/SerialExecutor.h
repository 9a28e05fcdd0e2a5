#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <exception>
#include <memory>
#include <type_traits>

// The serial executor of an actor: operations run one at a time, in submission order, on one
// worker thread that is not the UI thread. Each returns a QFuture that a UI-thread coroutine can
// co_await; an exception thrown by the operation is rethrown there, unchanged in type.
class SerialExecutor {
public:
    SerialExecutor();
    ~SerialExecutor();
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    template <typename F>
    auto submit(F&& operation) -> QFuture<std::invoke_result_t<std::decay_t<F>>>
    {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        pool_.start([promise, op = std::forward<F>(operation)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    op();
                } else {
                    promise->addResult(op());
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }

    // Blocks until every submitted operation has finished.
    void waitForIdle();

private:
    QThreadPool pool_;
};
