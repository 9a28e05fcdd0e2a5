/*
 * Tests SerialExecutor. Submitted jobs run one at a time, in submission order, on a thread other
 * than the caller's. Each submit returns a QFuture, through which an awaiting coroutine receives
 * either the result or the thrown error with its type intact.
 */
#include "core/support/DescribedError.h"
#include "core/support/SerialExecutor.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

class SampleError : public DescribedError {
public:
    SampleError() : DescribedError(QStringLiteral("Something went wrong.")) {}
};

QCoro::Task<int> awaitValue(SerialExecutor& executor)
{
    // Named futures: GCC 12 mishandles temporaries with destructors inside co_await.
    QFuture<int> future = executor.submit([] { return 41; });
    // The executor's 41 comes back through the future and the coroutine adds 1, so the awaited
    // task yields 42.
    const int value = co_await future;
    co_return value + 1;
}

QCoro::Task<QString> awaitFailure(SerialExecutor& executor)
{
    try {
        QFuture<void> future = executor.submit([] { throw SampleError(); });
        co_await future;
    } catch (const SampleError& error) {
        co_return error.description();
    }
    co_return QString();
}

} // namespace

TEST(SerialExecutor, RunsInOrderOffTheCallingThread)
{
    SerialExecutor executor;
    std::vector<int> order;
    std::atomic<bool> overlapped = false;
    std::atomic<int> running = 0;
    QThread* const caller = QThread::currentThread();
    QList<QFuture<void>> futures;
    for (int i = 0; i < 20; ++i) {
        futures << executor.submit([&, i] {
            // The counter goes above 1 only if two jobs run at once.
            if (++running > 1) overlapped = true;
            EXPECT_NE(QThread::currentThread(), caller);
            order.push_back(i);
            --running;
        });
    }
    // waitForIdle must come before order is read, or the last jobs may not have run yet.
    executor.waitForIdle();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialExecutor, ValuesAndTypedErrorsReachTheAwaitingCoroutine)
{
    SerialExecutor executor;
    EXPECT_EQ(QCoro::waitFor(awaitValue(executor)), 42);
    EXPECT_EQ(QCoro::waitFor(awaitFailure(executor)), QStringLiteral("Something went wrong."));
}
