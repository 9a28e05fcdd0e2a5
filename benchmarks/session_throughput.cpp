// The live pipeline's audio path on one thread: capture blocks into the mixer, draining in
// blocks of 4096, metering and segmenting, over 30 s of speech with pauses. The "realtime"
// counter is seconds of audio handled per second of wall time.
#include "core/session/AudioLevel.h"
#include "core/session/AudioMixer.h"
#include "core/session/AudioSource.h"
#include "core/session/SpeechSegmenter.h"
#include "inference/audio/AudioFileLoader.h"
#include "support/CpuClassLine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int sampleRate = 16000;
// 1280 samples at 16 kHz is 80 ms.
constexpr int captureBlock = 1280; // one 80 ms delivery

// The static loads the WAV once, on first use, and every benchmark and iteration shares it.
const std::vector<float>& speech()
{
    static const std::vector<float> samples =
        AudioFileLoader::load(ORVANE_FIXTURES_DIR "/audio/en-segments-30s.wav");
    return samples;
}

// The microphone: the same speech 7 s later, over faint noise, so both channels carry sound.
const std::vector<float>& microphone()
{
    // The offset is 7 * 16000 = 112000 samples, wrapped by the modulo; the hiss stays within
    // ±0.0005.
    static const std::vector<float> samples = [] {
        const std::vector<float>& source = speech();
        std::vector<float> mixed(source.size());
        unsigned state = 1;
        for (size_t i = 0; i < mixed.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            const float hiss = 0.001f * (float(state >> 8) / float(1u << 24) - 0.5f);
            mixed[i] = 0.7f * source[(i + 7 * sampleRate) % source.size()] + hiss;
        }
        return mixed;
    }();
    return samples;
}

// As an iteration-invariant rate, the audio seconds are multiplied by the iteration count and
// divided by elapsed time.
void reportRealtime(benchmark::State& state, size_t samplesPerIteration)
{
    state.counters["realtime"] = benchmark::Counter(
        double(samplesPerIteration) / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

// A fresh mixer and segmenter per iteration keeps buffered audio and segment state from carrying
// over; the channel list is built once outside the timed loop.
void runSession(benchmark::State& state, AudioSource source)
{
    const std::vector<float>& system = speech();
    const std::vector<float>& mic = microphone();
    const QList<AudioMixer::Channel> channels = source.channels();
    for (auto _ : state) {
        AudioMixer mixer;
        SpeechSegmenter segmenter;
        size_t delivered = 0;
        segmenter.onSegment = [&](std::vector<float> segment) { delivered += segment.size(); };
        float level = 0;
        // The microphone buffer has the system buffer's length, so the same offset and count are
        // valid for both.
        for (size_t offset = 0; offset < system.size(); offset += captureBlock) {
            const size_t count = std::min<size_t>(captureBlock, system.size() - offset);
            if (source.usesSystemAudio()) {
                mixer.append(std::span(system).subspan(offset, count), AudioMixer::Channel::system);
            }
            if (source.usesMicrophone()) {
                mixer.append(std::span(mic).subspan(offset, count), AudioMixer::Channel::microphone);
            }
            // Draining until empty stops the mixer from accumulating samples; only the last
            // block's level is kept.
            for (;;) {
                const std::vector<float> block = mixer.drain(channels, 4096);
                if (block.empty()) break;
                level = AudioLevel::meter(block);
                segmenter.append(block);
            }
        }
        // The flush hands over the still-open segment, so its samples are counted in delivered.
        segmenter.flush();
        benchmark::DoNotOptimize(level);
        benchmark::DoNotOptimize(delivered);
    }
    reportRealtime(state, system.size());
}

void systemAudio(benchmark::State& state)
{
    runSession(state, AudioSource::system);
}

void systemAndMicrophone(benchmark::State& state)
{
    runSession(state, AudioSource::both);
}

// The segmenter alone, fed in blocks of 4096 like the mixer's drains, with no mixing or metering.
void segmenterAlone(benchmark::State& state)
{
    const std::vector<float>& samples = speech();
    for (auto _ : state) {
        SpeechSegmenter segmenter;
        size_t delivered = 0;
        segmenter.onSegment = [&](std::vector<float> segment) { delivered += segment.size(); };
        for (size_t offset = 0; offset < samples.size(); offset += 4096) {
            segmenter.append(std::span(samples).subspan(offset, std::min<size_t>(4096, samples.size() - offset)));
        }
        segmenter.flush();
        benchmark::DoNotOptimize(delivered);
    }
    reportRealtime(state, samples.size());
}

} // namespace

BENCHMARK(systemAudio)->Unit(benchmark::kMicrosecond);
BENCHMARK(systemAndMicrophone)->Unit(benchmark::kMicrosecond);
BENCHMARK(segmenterAlone)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return CpuClassLine::runGoogleBenchmarks(argc, argv);
}
