/*
 * Wraps one PulseAudio record stream. The constructor creates the stream in float32 and registers
 * static trampolines with this as userdata; connect() attaches it to a source, and
 * waitUntilReady() polls its state from the caller's thread. onRead and onStateChanged run on the
 * connection's event thread, and onStateChanged calls signal() on the connection after every state
 * change. A failed creation leaves stream_ null, which created() reports; connect and
 * waitUntilReady use stream_ without checking it.
 */
#include "app/audio/PulseRecordStream.h"

#include "app/audio/PulseConnection.h"

#include <pulse/error.h>

#include <chrono>
#include <thread>

PulseRecordStream::PulseRecordStream(PulseConnection& connection, const std::string& name,
                                     double rate, int channels)
    : connection_(connection)
    , channels_(channels)
{
    // Rate and channels are truncated to the spec's integer types. pa_sample_spec_valid rejects
    // values such as 0 channels or a rate of 0, which leaves stream_ null.
    pa_sample_spec format{PA_SAMPLE_FLOAT32NE, uint32_t(rate), uint8_t(channels)};
    if (!pa_sample_spec_valid(&format))
        return;
    PulseConnection::Lock lock(connection_);
    stream_ = pa_stream_new(connection_.context(), name.c_str(), &format, nullptr);
    if (stream_ == nullptr)
        return;
    pa_stream_set_state_callback(stream_, &PulseRecordStream::onStateChanged, this);
    pa_stream_set_read_callback(stream_, &PulseRecordStream::onRead, this);
}

PulseRecordStream::~PulseRecordStream()
{
    // A stream that was never created needs neither the lock nor any teardown.
    if (stream_ == nullptr)
        return;
    PulseConnection::Lock lock(connection_);
    // closing_ is set before disconnecting so the terminated state that follows is not reported as
    // a loss. Clearing the callbacks keeps later events from reaching this object while it is
    // destroyed.
    closing_ = true;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED)
        pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

int PulseRecordStream::connect(const std::string& source, std::size_t fragmentFrames)
{
    PulseConnection::Lock lock(connection_);
    pa_buffer_attr attr{};
    // uint32_t(-1) leaves a field to the server's default; only fragsize is chosen here.
    attr.maxlength = uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    // fragsize is in bytes, e.g. 960 frames of 2 float channels give 960 * 2 * 4 = 7680 bytes.
    attr.fragsize = uint32_t(fragmentFrames * channels_ * sizeof(float));
    // ADJUST_LATENCY makes the server size latency from fragsize. DONT_MOVE keeps the stream on
    // this source instead of moving it elsewhere, so a source that disappears ends the stream.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0)
        return connection_.error();
    return 0;
}

PulseRecordStream::Readiness PulseRecordStream::waitUntilReady(int attempts, int& error)
{
    // The lock is held only while the state is read and is released during the sleep, so the event
    // thread can advance the stream. Callers pass 100 attempts, which gives about five seconds.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        {
            PulseConnection::Lock lock(connection_);
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY)
                return Readiness::ready;
            // The stream failed or was terminated before it became ready.
            if (!PA_STREAM_IS_GOOD(state)) {
                error = connection_.error() != 0 ? connection_.error() : PA_ERR_NOENTITY;
                return Readiness::failed;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Readiness::timedOut;
}

void PulseRecordStream::onRead(pa_stream* stream, std::size_t, void* userdata)
{
    auto* self = static_cast<PulseRecordStream*>(userdata);
    // Bytes per interleaved frame, e.g. 2 channels give 8, used to turn a fragment's byte length
    // into frames.
    const std::size_t frameBytes = std::size_t(self->channels_) * sizeof(float);
    const void* data = nullptr;
    std::size_t bytes = 0;
    // Drain everything readable; a hole (no data but a length) is skipped, not invented.
    while (pa_stream_readable_size(stream) > 0) {
        // A peek error or zero bytes ends the drain. A hole comes back with null data and nonzero
        // bytes, so it is dropped below without reaching the handler.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            return;
        if (data != nullptr && self->onFrames_)
            self->onFrames_(static_cast<const float*>(data), bytes / frameBytes);
        // Every peek that returns nonzero bytes, holes included, is followed by a drop; without it
        // the same fragment would be peeked again.
        pa_stream_drop(stream);
    }
}

void PulseRecordStream::onStateChanged(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<PulseRecordStream*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        self->ready_ = true;
    } else if (!PA_STREAM_IS_GOOD(state) && self->ready_ && !self->closing_) {
        self->ready_ = false;
        if (self->onLost_) {
            const int error = pa_context_errno(pa_stream_get_context(stream));
            // PA_ERR_KILLED is used when the context records no error, e.g. when the server itself
            // ended the stream.
            self->onLost_(error != 0 ? error : PA_ERR_KILLED);
        }
    }
    // Wakes any thread that waits on the connection for this state change.
    self->connection_.signal();
}
