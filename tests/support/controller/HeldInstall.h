#pragma once

#include "core/session/EngineID.h"
#include "core/session/SpeechEngine.h"
#include "core/support/CancellationError.h"
#include "core/support/CancellationToken.h"

#include <QCoreApplication>

#include <QCoroFuture>
#include <QCoroTask>
#include <QPromise>

#include <functional>
#include <memory>

// A speech-model download the test ends by hand. installer() goes into
// AppModelServices::installEngine; report() sends progress as the model store would (on the
// calling thread), finish() and fail() end the download.
class HeldInstall {
public:
    HeldInstall() { state_->gate.start(); }

    // Runs when the download succeeds, typically marking the engine installed.
    void setOnInstalled(std::function<void(EngineID)> onInstalled)
    {
        state_->onInstalled = std::move(onInstalled);
    }

    // A cancelled download ends at once with the cancellation, as the model store's does.
    std::function<QCoro::Task<QString>(EngineID, SpeechEngine::Progress, CancellationToken)> installer() const
    {
        return [state = state_](EngineID id, SpeechEngine::Progress progress, CancellationToken cancellation) {
            ++state->calls;
            state->progress = std::move(progress);
            state->cancellation = cancellation;
            // Weak: the token is kept in the state, and a strong capture would make a cycle.
            cancellation.onCancel(QCoreApplication::instance(), [weak = std::weak_ptr<State>(state)] {
                const std::shared_ptr<State> state = weak.lock();
                if (!state || state->gate.future().isFinished()) return;
                state->gate.setException(std::make_exception_ptr(CancellationError()));
                state->gate.finish();
            });
            return wait(state, id);
        };
    }
    bool wasCancelled() const { return state_->cancellation.isCancelled(); }

    int calls() const { return state_->calls; }
    void report(double fraction) const { state_->progress(fraction); }
    void finish() const { state_->gate.finish(); }
    void fail(std::exception_ptr error) const
    {
        state_->gate.setException(error);
        state_->gate.finish();
    }

private:
    struct State {
        QPromise<void> gate;
        SpeechEngine::Progress progress;
        std::function<void(EngineID)> onInstalled;
        CancellationToken cancellation;
        int calls = 0;
    };

    static QCoro::Task<QString> wait(std::shared_ptr<State> state, EngineID id)
    {
        QFuture<void> done = state->gate.future();
        co_await done;
        if (state->onInstalled) state->onInstalled(id);
        co_return QString();
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};
