/*
 * Plays a continuous 440 Hz stereo sine into the default output through a PulseConnection of its
 * own, filling each write request from the server with fresh samples. The constructor connects,
 * then takes the connection's lock to create the stream, hook onWrite to it and connect it for
 * playback. The destructor takes the same lock to detach the callback and release the stream. If
 * connect fails, no stream is made and the object plays nothing.
 */
#pragma once

#include "app/audio/PulseConnection.h"

#include <pulse/stream.h>

#include <cmath>
#include <numbers>
#include <vector>

// A playback stream of this very process: a 440 Hz tone into the default output, for checks
// that the capture does not count its own application's playback.
class TonePlayer {
public:
    TonePlayer()
        : connection_("Orvane tone")
    {
        // On failure stream_ stays null, which the destructor takes to mean there is nothing to
        // tear down.
        if (connection_.connect() != 0)
            return;
        PulseConnection::Lock lock(connection_);
        // Native-endian 32-bit float at 48 kHz in two channels, matching the interleaved pairs and
        // the 48000 divisor in onWrite.
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, 48000, 2};
        stream_ = pa_stream_new(connection_.context(), "tone", &format, nullptr);
        pa_stream_set_write_callback(stream_, &TonePlayer::onWrite, this);
        pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
    }

    ~TonePlayer()
    {
        if (stream_ == nullptr)
            return;
        PulseConnection::Lock lock(connection_);
        // The callback is cleared first so no write request reaches onWrite with this object while
        // the stream is being torn down.
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

private:
    static void onWrite(pa_stream* stream, std::size_t bytes, void* userdata)
    {
        auto* self = static_cast<TonePlayer*>(userdata);
        // The requested byte count becomes a number of floats, zero-filled.
        std::vector<float> frames(bytes / sizeof(float));
        // Steps by whole stereo frames; with an odd float count the last float stays zero.
        for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
            // Amplitude 0.3 with phase 2π·440·t/48000; t_ grows by one per frame, so frame 0 is 0
            // and 48000 frames make exactly 440 cycles.
            const float v = float(0.3 * std::sin(2 * std::numbers::pi * 440 * self->t_++ / 48000));
            frames[i] = frames[i + 1] = v;
        }
        pa_stream_write(stream, frames.data(), frames.size() * sizeof(float), nullptr, 0,
                        PA_SEEK_RELATIVE);
    }

    PulseConnection connection_;
    pa_stream* stream_ = nullptr;
    // Frame counter kept across callbacks so the sine continues without a jump from one write to
    // the next.
    double t_ = 0;
};
