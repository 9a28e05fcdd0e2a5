/*
 * Answers one-off questions to the sound server by issuing a PulseAudio introspection request with
 * a struct on the caller's stack as userdata, then blocking in the connection's await while the
 * callback fills that struct and calls signal(). defaultSinkMonitor and defaultSource make two
 * requests under one held lock: first the server's default device name, then that device by name.
 * Because the answer structs live on the stack, each request must be awaited before its function
 * returns. A missing answer yields an empty optional and the connection's error number, or
 * PA_ERR_NOENTITY when the connection records none.
 */
#include "app/audio/PulseIntrospection.h"

#include "app/audio/PulseConnection.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>

#include <unistd.h>

namespace PulseIntrospection {
namespace {

// Shared between a by-name lookup and its callback: name is the device asked for, and source stays
// empty unless the callback accepts the reply.
struct Query {
    PulseConnection* connection;
    std::string name;
    std::optional<Source> source;
};

// Reads the server info and returns the default sink name when sink is true, otherwise the default
// source name. Returns empty when the info or the name is null. Expects the caller to hold the
// connection's lock, as both public lookups do.
std::string defaultDeviceName(PulseConnection& connection, bool sink)
{
    struct Answer {
        PulseConnection* connection;
        bool sink;
        std::string name;
    } answer{&connection, sink, {}};
    connection.await(pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* a = static_cast<Answer*>(userdata);
            // A failed request (null info) and a server without a default both leave the name
            // empty, which callers treat as no device.
            const char* name = info == nullptr ? nullptr
                               : a->sink   ? info->default_sink_name
                                           : info->default_source_name;
            if (name != nullptr)
                a->name = name;
            a->connection->signal();
        },
        &answer));
    return answer.name;
}

} // namespace

std::optional<Source> defaultSinkMonitor(PulseConnection& connection, int& error)
{
    PulseConnection::Lock lock(connection);
    Query query{&connection, defaultDeviceName(connection, true), {}};
    // An empty name skips the second request, so source stays empty and the error fallback below
    // applies.
    if (!query.name.empty()) {
        connection.await(pa_context_get_sink_info_by_name(
            connection.context(), query.name.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                auto* q = static_cast<Query*>(userdata);
                // Only a real entry that has a monitor fills source; the end-of-list call and a
                // failed lookup leave it empty. The rate becomes a double, e.g. 48000 becomes
                // 48000.0.
                if (eol == 0 && info != nullptr && info->monitor_source_name != nullptr)
                    q->source = Source{info->monitor_source_name, double(info->sample_spec.rate),
                                       info->sample_spec.channels};
                q->connection->signal();
            },
            &query));
    }
    // When the default exists but yields no usable entry and the connection holds no error, the
    // error falls back to PA_ERR_NOENTITY.
    if (!query.source)
        error = connection.error() != 0 ? connection.error() : PA_ERR_NOENTITY;
    return query.source;
}

std::optional<Source> defaultSource(PulseConnection& connection, int& error)
{
    PulseConnection::Lock lock(connection);
    Query query{&connection, defaultDeviceName(connection, false), {}};
    if (!query.name.empty()) {
        connection.await(pa_context_get_source_info_by_name(
            connection.context(), query.name.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                auto* q = static_cast<Query*>(userdata);
                // Without an input of its own the server makes an output's monitor the
                // default; recording that would pass what is played off as speech.
                if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX)
                    q->source = Source{info->name, double(info->sample_spec.rate),
                                       info->sample_spec.channels};
                q->connection->signal();
            },
            &query));
    }
    if (!query.source)
        error = connection.error() != 0 ? connection.error() : PA_ERR_NOENTITY;
    return query.source;
}

// Compares each sink input's process-id property, as a decimal string, with this process's pid.
// Streams without that property count as belonging to another process.
bool isAnotherProcessPlaying(PulseConnection& connection)
{
    struct Answer {
        PulseConnection* connection;
        std::string ownPid;
        bool playing = false;
    } answer{&connection, std::to_string(getpid())};
    PulseConnection::Lock lock(connection);
    connection.await(pa_context_get_sink_input_info_list(
        connection.context(),
        [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
            auto* a = static_cast<Answer*>(userdata);
            // Only the end of the list, or a failed request that gives null, wakes the waiter;
            // calls for single entries just update playing.
            if (eol != 0 || info == nullptr) {
                a->connection->signal();
                return;
            }
            const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            const bool own = pid != nullptr && a->ownPid == pid;
            // Corked streams are paused, so a paused player elsewhere leaves playing false.
            if (!info->corked && !own)
                a->playing = true;
        },
        &answer));
    return answer.playing;
}

} // namespace PulseIntrospection
