#pragma once

#include <pulse/stream.h>

#include <cstddef>
#include <functional>
#include <string>

class PulseConnection;

// A float32 record stream on one source of a PulseConnection. Each fragment the server delivers
// goes to the frames handler on the connection's event thread, with the loop's lock held.
class PulseRecordStream {
public:
    using FramesHandler = std::function<void(const float* interleaved, std::size_t frames)>;

    enum class Readiness { ready, failed, timedOut };

    // Creates the stream in the given rate and channel count; created() tells whether the
    // server accepted the format.
    PulseRecordStream(PulseConnection& connection, const std::string& name, double rate,
                      int channels);
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

    bool created() const { return stream_ != nullptr; }
    int channels() const { return channels_; }

    // Handlers are set before connect(). onLost runs once, on the event thread, when a stream
    // that was ready fails or is ended by the server (its source disappeared).
    void setOnFrames(FramesHandler onFrames) { onFrames_ = std::move(onFrames); }
    void setOnLost(std::function<void(int error)> onLost) { onLost_ = std::move(onLost); }

    // Attaches the stream to the source, asking for fragments of about `fragmentFrames`.
    // Returns 0 or a PulseAudio error number.
    int connect(const std::string& source, std::size_t fragmentFrames);

    // Polls the stream state every 50 ms, `attempts` times at most, until the stream is ready
    // or has failed (then `error` is set).
    Readiness waitUntilReady(int attempts, int& error);

private:
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onStateChanged(pa_stream* stream, void* self);

    PulseConnection& connection_;
    pa_stream* stream_ = nullptr;
    int channels_;
    FramesHandler onFrames_;
    std::function<void(int)> onLost_;
    bool ready_ = false;
    bool closing_ = false;
};
