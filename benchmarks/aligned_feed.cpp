// The controller's sample handler for the source "both": two captures deliver 80 ms blocks in
// turn and the mixer is drained after every single delivery, metering and segmenting what it
// hands out. The aligned mixer sums the two channels in step; the plain mixer, drained the same
// way, hands them out one after the other. The "realtime" counter is seconds of audio (per
// channel) handled per second of wall time.
#include "core/session/AlignedMixer.h"
#include "core/session/AudioLevel.h"
#include "core/session/AudioMixer.h"
#include "core/session/SpeechSegmenter.h"
#include "inference/audio/AudioFileLoader.h"
#include "support/CpuClassLine.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int sampleRate = 16000;
constexpr int captureBlock = 1280;

const std::vector<float>& speech()
{
    static const std::vector<float> samples =
        AudioFileLoader::load(ORVANE_FIXTURES_DIR "/audio/en-segments-30s.wav");
    return samples;
}

template <typename Mixer>
void feedBoth(benchmark::State& state)
{
    const std::vector<float>& voice = speech();
    const QList<AudioMixer::Channel> both{AudioMixer::Channel::system,
                                          AudioMixer::Channel::microphone};
    for (auto _ : state) {
        Mixer mixer;
        SpeechSegmenter segmenter;
        size_t segmented = 0;
        segmenter.onSegment = [&](std::vector<float> segment) { segmented += segment.size(); };
        float loudest = 0;
        const auto receive = [&](std::span<const float> block, AudioMixer::Channel channel) {
            mixer.append(block, channel);
            for (;;) {
                const std::vector<float> out = mixer.drain(both, 4096);
                if (out.empty()) break;
                loudest = std::max(loudest, AudioLevel::meter(out));
                segmenter.append(out);
            }
        };
        for (size_t offset = 0; offset < voice.size(); offset += captureBlock) {
            const size_t count = std::min<size_t>(captureBlock, voice.size() - offset);
            const std::span<const float> block = std::span(voice).subspan(offset, count);
            receive(block, AudioMixer::Channel::system);
            receive(block, AudioMixer::Channel::microphone);
        }
        segmenter.flush();
        benchmark::DoNotOptimize(loudest);
        benchmark::DoNotOptimize(segmented);
        state.counters["segmentedSeconds"] = double(segmented) / sampleRate;
    }
    state.counters["realtime"] = benchmark::Counter(double(voice.size()) / sampleRate,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void alignedMixer(benchmark::State& state)
{
    feedBoth<AlignedMixer>(state);
}

void plainMixer(benchmark::State& state)
{
    feedBoth<AudioMixer>(state);
}

} // namespace

BENCHMARK(alignedMixer)->Unit(benchmark::kMicrosecond);
BENCHMARK(plainMixer)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return CpuClassLine::runGoogleBenchmarks(argc, argv);
}
