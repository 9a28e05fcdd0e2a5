// Capture cost and latency against a private PulseAudio daemon.
//
//   bench-capture_latency [seconds]
//
// 1. CPU time of this process per second of captured audio while another process (pacat)
//    plays noise into the default output: the sound server's client thread, the 80 ms drain
//    and the resampling, everything the capture costs.
// 2. Latency from playback to delivery: this process plays short bursts through a low-latency
//    stream and notes when each was handed to the server and when the block holding it reached
//    onSamples. The playback stream's own buffer (reported alongside) is part of the figure.
// 3. The resampler alone, 48 kHz mono to 16 kHz, in 80 ms chunks.
#include "../tests/support/PrivateSoundServer.h"
#include "app/audio/PulseConnection.h"
#include "app/audio/StreamResampler.h"
#include "app/audio/SystemAudioTapCapture.h"
#include "support/CpuClassLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <pulse/stream.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reads the CPU time of every thread of this process together, so the sound client's thread and
// the capture's work count along with the main thread. Callers only ever use differences between
// two readings.
double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Takes the values by copy, so sorting leaves the caller's list alone. It picks the nearest rank:
// with 10 values and p 0.9, 0.9 * 9 + 0.5 = 8.6 truncates to index 8; p 1.0 gives index 9, the
// maximum. An empty list yields 0, so a run where no burst was heard still prints.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// Plays silence with a 10 ms burst every `period` frames through a small buffer, noting when
// each burst was written.
class BurstPlayer {
public:
    // Frames per second; each frame holds two floats, left and right.
    static constexpr unsigned rate = 48000;

    BurstPlayer()
        : connection_("capture benchmark")
    {
        // On a failed connection stream_ stays null, so nothing is played or recorded and the
        // destructor skips the teardown.
        if (connection_.connect() != 0)
            return;
        PulseConnection::Lock lock(connection_);
        const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, 2};
        stream_ = pa_stream_new(connection_.context(), "bursts", &format, nullptr);
        pa_buffer_attr attr{};
        // -1 leaves these sizes to the server. Only the target length is fixed, at 20 ms: 960
        // frames of 8 bytes, so 7680 bytes. With PA_STREAM_ADJUST_LATENCY the server sizes its own
        // latency to suit that.
        attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = uint32_t(-1);
        attr.tlength = uint32_t(pa_usec_to_bytes(20000, &format));
        // The callback is set before connecting so that the server's first request for data is
        // answered.
        pa_stream_set_write_callback(stream_, &BurstPlayer::onWrite, this);
        pa_stream_connect_playback(
            stream_, nullptr, &attr,
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                              PA_STREAM_AUTO_TIMING_UPDATE),
            nullptr, nullptr);
    }

    ~BurstPlayer()
    {
        if (stream_ == nullptr)
            return;
        PulseConnection::Lock lock(connection_);
        // The callback is cleared first, so onWrite cannot run against a player that is being
        // destroyed.
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    // Returns a copy under the mutex, since onWrite appends from the sound server's callback.
    std::vector<Clock::time_point> writes() const
    {
        std::lock_guard guard(mutex_);
        return writes_;
    }
    std::vector<double> bufferMs() const
    {
        std::lock_guard guard(mutex_);
        return bufferMs_;
    }

    // Set from the main thread and read in onWrite. While it is false only silence goes out, but
    // frame_ keeps counting, so the burst phase never jumps.
    std::atomic<bool> enabled{false};

private:
    static void onWrite(pa_stream* stream, std::size_t bytes, void* userdata)
    {
        auto* self = static_cast<BurstPlayer*>(userdata);
        std::vector<float> frames(bytes / sizeof(float), 0.0f);
        // 48000 * 3 / 10 = 14400 frames, so one burst every 300 ms; a burst is 480 frames, 10 ms.
        const std::uint64_t period = rate * 3 / 10, burst = rate / 100;
        bool wroteBurst = false;
        // Steps one stereo frame, two floats, at a time. The i + 1 bound skips a trailing odd
        // float.
        for (std::size_t i = 0; i + 1 < frames.size(); i += 2, ++self->frame_) {
            const std::uint64_t phase = self->frame_ % period;
            if (self->enabled && phase < burst) {
                frames[i] = frames[i + 1] = 0.8f;
                // Marks the write only when it holds a burst's first frame. A burst split over two
                // callbacks is therefore timestamped once, at the write that started it.
                wroteBurst |= phase == 0;
            }
        }
        pa_stream_write(stream, frames.data(), frames.size() * sizeof(float), nullptr, 0,
                        PA_SEEK_RELATIVE);
        if (wroteBurst) {
            pa_usec_t latency = 0;
            int negative = 0;
            std::lock_guard guard(self->mutex_);
            self->writes_.push_back(Clock::now());
            // The latency is in microseconds and is stored in ms. It is skipped while the stream
            // has no timing data yet.
            if (pa_stream_get_latency(stream, &latency, &negative) == 0)
                self->bufferMs_.push_back(double(latency) / 1000.0);
        }
    }

    PulseConnection connection_;
    pa_stream* stream_ = nullptr;
    std::uint64_t frame_ = 0;
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> writes_;
    std::vector<double> bufferMs_;
};

void measureCpu(const PrivateSoundServer& server, double seconds)
{
    QTemporaryDir folder;
    const QString raw = folder.path() + "/noise.f32";
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
        // Interleaved stereo: 10 s gives 960000 floats, 3.84 MB.
        std::vector<float> frames(std::size_t(2 * 48000 * seconds));
        for (float& v : frames)
            v = noise(random);
        QFile file(raw);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(frames.data()), qint64(frames.size() * 4));
    }

    std::atomic<std::size_t> delivered{0};
    SystemAudioTapCapture capture;
    capture.onSamples = [&](std::vector<float> samples, float) { delivered += samples.size(); };
    capture.start().waitForFinished();
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = Clock::now();
    // The CPU and wall readings bracket this call, so the figure covers the time pacat spent
    // playing the file.
    server.runTool("pacat", {"--playback", "--raw", "--format=float32le", "--rate=48000",
                             "--channels=2", raw});
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    capture.stop().waitForFinished();

    // Delivered samples are counted as 16 kHz mono. For example, 160000 samples is 10 s, and 0.05
    // s of CPU over it prints 5 ms per second of audio.
    const double audioSeconds = double(delivered) / 16000.0;
    std::printf("capture CPU: %.2f ms per second of audio (%.1f s captured in %.1f s wall, "
                "48 kHz stereo source; %.3f%% of one core)\n",
                1000.0 * cpu / audioSeconds, audioSeconds, wall, 100.0 * cpu / wall);
}

void measureLatency(double seconds)
{
    BurstPlayer player;
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
    // Kept across callbacks, so a burst that spans two delivered blocks is counted once, at its
    // first loud sample.
    bool inBurst = false;
    SystemAudioTapCapture capture;
    capture.onSamples = [&](std::vector<float> samples, float) {
        for (float v : samples) {
            // 0.4 lies between the silence and the 0.8 the player writes.
            const bool loud = v > 0.4f;
            if (loud && !inBurst) {
                std::lock_guard guard(mutex);
                // The time taken is when the block reached onSamples, not the sample's position in
                // it. The figure therefore includes the wait for the block to be handed out.
                arrivals.push_back(Clock::now());
            }
            inBurst = loud;
        }
    };
    capture.start().waitForFinished();
    QThread::msleep(1000); // let the stream settle before the first burst
    player.enabled = true;
    // One burst per 300 ms: 10 s gives about 33 bursts.
    QThread::msleep(int(seconds * 1000));
    player.enabled = false;
    // Leaves time for the last burst to come through before the capture stops.
    QThread::msleep(500);
    capture.stop().waitForFinished();

    const auto writes = player.writes();
    std::vector<double> latencies;
    std::lock_guard guard(mutex);
    for (const auto& write : writes) {
        // Arrivals are in time order, so lower_bound pairs each write with the first onset at or
        // after it. A write with no later onset is dropped.
        const auto arrival = std::lower_bound(arrivals.begin(), arrivals.end(), write);
        if (arrival != arrivals.end())
            latencies.push_back(
                std::chrono::duration<double, std::milli>(*arrival - write).count());
    }
    std::printf("playback-to-delivery latency over %zu bursts (%zu heard): median %.1f ms, "
                "p90 %.1f ms, max %.1f ms; playback buffer median %.1f ms\n",
                writes.size(), arrivals.size(), percentile(latencies, 0.5),
                percentile(latencies, 0.9), percentile(latencies, 1.0),
                percentile(player.bufferMs(), 0.5));
}

void measureResampler()
{
    // Mono input at 48 kHz.
    auto resampler = StreamResampler::create(48000.0, 1);
    // 3840 samples is 80 ms at 48 kHz, the capture's drain size.
    std::vector<float> chunk(3840);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& v : chunk)
        v = noise(random);
    const int chunks = 12500; // 1000 s of audio
    std::size_t produced = 0;
    const double before = processCpuSeconds();
    for (int i = 0; i < chunks; ++i)
        produced += resampler->process(chunk.data(), chunk.size())->size();
    const double cpu = processCpuSeconds() - before;
    // Divides by 12500 * 0.08 = 1000 s of input.
    std::printf("resampler alone: %.3f ms CPU per second of 48 kHz mono audio (%zu samples out)\n",
                1000.0 * cpu / (chunks * 0.08), produced);
}

} // namespace

int main(int argc, char** argv)
{
    CpuClassLine::print();
    QCoreApplication app(argc, argv);
    // Without an argument 10 s is used; the same length serves both the CPU and latency phases.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    PrivateSoundServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "could not start a private PulseAudio daemon\n");
        return 1;
    }
    // measureCpu plays through the private server with pacat; the phases run one after another, so
    // none overlaps another's measurement.
    measureCpu(server, seconds);
    measureLatency(seconds);
    measureResampler();
    return 0;
}
