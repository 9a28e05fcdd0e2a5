#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

// A shared cancellation request. Copies share one flag; cancel() may be called from any thread.
// Long operations check it at their checkpoints (throwIfCancelled) or register a handler that
// runs on a context object's thread, such as aborting a network reply.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError once cancel() has been called.
    void throwIfCancelled() const;
    // Queues handler on context's thread when cancelled; at once (still queued) if already so.
    // Dropped silently if context is destroyed first.
    void onCancel(QObject* context, std::function<void()> handler) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
