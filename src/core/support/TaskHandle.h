#pragma once

#include "core/support/CancellationToken.h"

#include <QCoroTask>
#include <QFuture>

#include <functional>

// A UI-thread task that others can wait for or cancel. The coroutine starts at once and runs on
// by itself; future() finishes when it ends, carrying its failure as the exception that
// co_await rethrows. Copies share the task.
class TaskHandle {
public:
    TaskHandle() = default;
    static TaskHandle start(std::function<QCoro::Task<>(CancellationToken)> body);

    QFuture<void> future() const { return future_; }
    const CancellationToken& token() const { return token_; }
    void cancel() const { token_.cancel(); }
    bool isValid() const { return future_.isValid(); }
    bool isFinished() const { return future_.isFinished(); }

private:
    QFuture<void> future_;
    CancellationToken token_;
};
