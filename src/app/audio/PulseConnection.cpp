/*
 * Wraps a PulseAudio context on its own threaded main loop, whose event thread the constructor
 * starts. connect() and await() block the caller on the loop until a state or operation callback
 * calls signal(), and waitFor() adds a timer so neither waits forever. onStateChanged reports the
 * break of an established connection once through onLost_. The destructor sets closing_ under the
 * lock so that its own disconnect is not reported as a loss.
 */
#include "app/audio/PulseConnection.h"

#include <pulse/error.h>
#include <pulse/timeval.h>

namespace {

// A server that never answers ends connect() with PA_ERR_TIMEOUT after five seconds and await()
// with a cancelled operation after two.
constexpr auto connectTimeout = std::chrono::seconds(5);
constexpr auto answerTimeout = std::chrono::seconds(2);

} // namespace

PulseConnection::Lock::Lock(const PulseConnection& connection)
    : loop_(connection.loop_)
{
    pa_threaded_mainloop_lock(loop_);
}

PulseConnection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(loop_);
}

PulseConnection::PulseConnection(const std::string& clientName)
{
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName.c_str());
    pa_context_set_state_callback(context_, &PulseConnection::onStateChanged, this);
    pa_threaded_mainloop_start(loop_);
}

PulseConnection::~PulseConnection()
{
    {
        Lock lock(*this);
        // Set under the lock, so a state callback running on the event thread sees it before the
        // loop is stopped.
        closing_ = true;
    }
    // With the event thread stopped no callback can race the teardown.
    pa_threaded_mainloop_stop(loop_);
    // The callback is detached before disconnecting, since its userdata points at this object.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
}

int PulseConnection::connect()
{
    Lock lock(*this);
    // The desktop session owns the sound server; a client that spawns its own would record an
    // empty server nobody plays into.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return error();
    const auto settled = [this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        // Settled means ready or any failed or terminated state; the intermediate states keep
        // waiting.
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!waitFor(settled, connectTimeout))
        return PA_ERR_TIMEOUT;
    if (pa_context_get_state(context_) != PA_CONTEXT_READY)
        return error() != 0 ? error() : PA_ERR_CONNECTIONREFUSED;
    // Only from here on can onStateChanged report a loss; a failure during connect() is returned
    // instead.
    established_ = true;
    return 0;
}

int PulseConnection::error() const
{
    return pa_context_errno(context_);
}

void PulseConnection::await(pa_operation* operation) const
{
    if (operation == nullptr)
        return;
    const auto answered = [operation] {
        return pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
    };
    // After two seconds without an answer the operation is cancelled; either way the reference is
    // released.
    if (!waitFor(answered, answerTimeout))
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
}

bool PulseConnection::waitFor(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) const
{
    // pa_threaded_mainloop_wait has no timeout: a timer event on the loop wakes it instead.
    struct Alarm {
        const PulseConnection* connection;
        bool rang = false;
    } alarm{this};
    timeval when{};
    // The deadline is now plus the timeout in microseconds; for example, 2000 ms gives 2,000,000
    // µs.
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(timeout.count()) * PA_USEC_PER_MSEC);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    pa_time_event* timer = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
            auto* a = static_cast<Alarm*>(userdata);
            a->rang = true;
            // Runs on the event thread with the lock held; signalling wakes the wait below so it
            // sees rang.
            a->connection->signal();
        },
        &alarm);
    // Every wakeup, from a callback's signal() or from the timer, rechecks both conditions; the
    // wait releases the lock while it sleeps.
    while (!done() && !alarm.rang)
        pa_threaded_mainloop_wait(loop_);
    api->time_free(timer);
    // done() is checked once more, so a result that arrives together with the alarm still counts
    // as success.
    return done();
}

void PulseConnection::onStateChanged(pa_context* context, void* userdata)
{
    auto* self = static_cast<PulseConnection*>(userdata);
    const pa_context_state_t state = pa_context_get_state(context);
    // Only a break after connect() succeeded and outside the destructor is reported, and clearing
    // established_ makes the report happen once.
    if (!PA_CONTEXT_IS_GOOD(state) && self->established_ && !self->closing_) {
        self->established_ = false;
        if (self->onLost_)
            self->onLost_(pa_context_errno(context));
    }
    // Signals on every state change, so a connect() waiting in waitFor rechecks the state.
    self->signal();
}
