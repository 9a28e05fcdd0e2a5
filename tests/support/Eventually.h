#pragma once

#include <QThread>

#include <functional>

// Polls what other threads bring about; the deadline is only for a condition that never comes.
inline bool eventually(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (condition()) return true;
        QThread::msleep(10);
    }
    return condition();
}
