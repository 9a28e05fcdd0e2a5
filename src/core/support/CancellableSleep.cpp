#include "core/support/CancellableSleep.h"

#include <QCoroTimer>
#include <QTimer>

QCoro::Task<> sleepUnlessCancelled(std::chrono::milliseconds duration, CancellationToken token)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    // Runs queued on this thread, so never while the timer is being set up or gone.
    token.onCancel(&timer, [&timer] { timer.start(0); });
    co_await qCoro(timer).waitForTimeout();
}
