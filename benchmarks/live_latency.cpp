// How long live text trails speech, at the shape of Whisper large-v3 turbo with random weights.
// Utterances of 2, 5 and 10 s go through the live path as the application runs it: the
// segmenter closes a segment, the engine pads it and transcribes it, the text is cleaned and
// the dictionary applied. Random weights say nothing useful, so each segment is decoded to a
// fixed, realistic length: 3 tokens per second of speech. Prints, per length, the median and
// 90th percentile from segment close to text and from the last voiced sample to text, the
// peak resident memory so far, then the encoder's time against its matrix products alone, the
// machine's matrix-product rate in the compute type, and file transcription speed. With
// provisional decoding, an 8 s utterance is played at its own pace while its text so far is
// read as the application reads it (greedy, the live context, spaced by its cost, cut short
// when the segment closes): when the first text comes after speech starts, how often it is
// renewed, and how long the final text then takes after the close (against `segment 8s:`).
//
//   bench-live_latency [--runs N] [--file-minutes M]     (defaults 7 and 10; 0 skips the file)
#include "core/dictionary/TranscriptDictionary.h"
#include "core/session/ProvisionalTranscriber.h"
#include "core/session/SpeechSegmenter.h"
#include "core/session/TranscriptSanitizer.h"
#include "core/speech/AudioFileTranscriber.h"
#include "core/speech/WhisperEngine.h"
#include "inference/common/Dnnl.h"
#include "inference/common/Linear.h"
#include "inference/common/Parallel.h"
#include "inference/whisper/LogMelSpectrogram.h"
#include "inference/whisper/WhisperEncoder.h"
#include "inference/whisper/WhisperModel.h"
#include "support/CpuClassLine.h"
#include "support/ProcessMemory.h"
#include "support/TurboShapeModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rate = 16000;
constexpr double tokensPerSecond = 3.0;

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const double position = p * double(values.size() - 1);
    const std::size_t below = std::size_t(position);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (position - double(below)) * (values[above] - values[below]);
}

// Syllable-like bursts of a voiced tone for the given seconds, between quiet room noise.
std::vector<float> utterance(double speechSeconds, unsigned seed)
{
    std::vector<float> samples;
    unsigned state = seed;
    const auto noise = [&state](float amplitude) {
        state = state * 1664525u + 1013904223u;
        return amplitude * (float(state >> 8) / float(1u << 24) * 2.0f - 1.0f);
    };
    for (int i = 0; i < rate; ++i) samples.push_back(noise(3e-4f));
    const int voiced = int(speechSeconds * rate);
    for (int i = 0; i < voiced; ++i) {
        const double t = double(i) / rate;
        const double envelope = 0.6 + 0.4 * std::sin(2 * M_PI * 4.0 * t);
        samples.push_back(float(0.1 * envelope * std::sin(2 * M_PI * 180.0 * t)) + noise(3e-4f));
    }
    for (int i = 0; i < 2 * rate; ++i) samples.push_back(noise(3e-4f));
    return samples;
}

WhisperDecodingOptions fixedLength(double speechSeconds)
{
    WhisperDecodingOptions options;
    options.sampleLength = int(std::lround(tokensPerSecond * speechSeconds));
    options.suppressTokens = {TurboShapeModel::endOfText};
    options.temperatureFallbacks = 0;
    options.noSpeechThreshold = 2.0f; // never silent
    return options;
}

// The engine's path for one segment: padded with silence, transcribed, cleaned. Live segments
// are encoded over their own length (contextFloor as the engine gives it), files over whole
// windows (0).
QString transcribeSegment(WhisperModel& model, const std::vector<float>& segment, const WhisperDecodingOptions& options,
                          const TranscriptDictionary& dictionary, int contextFloor)
{
    std::vector<float> padded(WhisperEngine::paddingSamples, 0.0f);
    padded.insert(padded.end(), segment.begin(), segment.end());
    padded.resize(padded.size() + WhisperEngine::paddingSamples, 0.0f);
    QStringList texts;
    for (const WhisperResult& result : model.transcribe(padded, "en", options, contextFloor))
        texts << QString::fromStdString(result.text);
    return dictionary.apply(TranscriptSanitizer::clean(texts.join(QLatin1Char(' '))));
}

void measureLatency(WhisperModel& model, double speechSeconds, int runs, const TranscriptDictionary& dictionary)
{
    std::vector<double> closeToText, voicedToText;
    for (int run = 0; run < runs; ++run) {
        const std::vector<float> stream = utterance(speechSeconds, unsigned(run + 1));
        const std::size_t lastVoiced = std::size_t((1.0 + speechSeconds) * rate);
        SpeechSegmenter segmenter;
        std::size_t fed = 0;
        std::vector<float> closed;
        std::size_t closedAt = 0;
        segmenter.onSegment = [&](std::vector<float> segment) {
            if (closed.empty()) {
                closed = std::move(segment);
                closedAt = fed;
            }
        };
        // Fed in the capture's 20 ms blocks; the stream time that passes is counted, not waited.
        for (std::size_t at = 0; at < stream.size() && closed.empty(); at += 320) {
            const std::size_t count = std::min<std::size_t>(320, stream.size() - at);
            fed = at + count;
            segmenter.append(std::span<const float>(stream.data() + at, count));
        }
        if (closed.empty()) {
            std::fprintf(stderr, "the segmenter did not close the %.0f s utterance\n", speechSeconds);
            return;
        }
        const Clock::time_point start = Clock::now();
        const QString text = transcribeSegment(model, closed, fixedLength(speechSeconds), dictionary,
                                               WhisperEngine::contextFloorSamples);
        const double seconds = since(start);
        if (text.isEmpty()) std::fprintf(stderr, "no text for the %.0f s utterance\n", speechSeconds);
        closeToText.push_back(seconds);
        voicedToText.push_back(seconds + double(closedAt - lastVoiced) / rate);
    }
    std::printf("segment %.0fs: close-to-text median %.2f s p90 %.2f s | last-voiced-to-text median %.2f s "
                "p90 %.2f s | %d tokens, %d runs\n",
                speechSeconds, percentile(closeToText, 0.5), percentile(closeToText, 0.9),
                percentile(voicedToText, 0.5), percentile(voicedToText, 0.9),
                int(std::lround(tokensPerSecond * speechSeconds)), runs);
    std::fflush(stdout);
}

void measureProvisional(WhisperModel& model, int runs, const TranscriptDictionary& dictionary)
{
    constexpr double speechSeconds = 8.0;
    constexpr std::size_t block = 320;
    std::vector<double> firstText, intervals, finalAfterClose;
    for (int run = 0; run < runs; ++run) {
        const std::vector<float> stream = utterance(speechSeconds, unsigned(run + 1));
        // Where the segmenter closes the utterance, found beforehand: readings under way stop there.
        std::size_t closeAt = 0;
        {
            SpeechSegmenter probe;
            std::size_t fed = 0;
            probe.onSegment = [&](std::vector<float>) { closeAt = closeAt ? closeAt : fed; };
            for (; fed < stream.size() && !closeAt;) {
                const std::size_t count = std::min(block, stream.size() - fed);
                fed += count;
                probe.append(std::span<const float>(stream.data() + fed - count, count));
            }
        }
        SpeechSegmenter segmenter;
        std::vector<float> closed;
        segmenter.onSegment = [&](std::vector<float> segment) { closed = std::move(segment); };
        const Clock::time_point start = Clock::now();
        // The stream plays in real time; what has been heard by now is fed before each step.
        const auto heard = [&] { return std::min(stream.size(), std::size_t(since(start) * rate)); };
        std::size_t fed = 0;
        double nextAllowed = 0;
        std::optional<double> first;
        std::vector<double> updates;
        while (closed.empty() && fed < stream.size()) {
            for (const std::size_t until = heard(); fed < until && closed.empty();) {
                const std::size_t count = std::min(block, until - fed);
                segmenter.append(std::span<const float>(stream.data() + fed, count));
                fed += count;
            }
            if (!closed.empty()) break;
            const double speech = segmenter.openSpeechSeconds();
            if (speech < ProvisionalTranscriber::minimumSpeech || since(start) < nextAllowed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            WhisperDecodingOptions options = fixedLength(speech);
            options.stop = [&] { return heard() >= closeAt; };
            const Clock::time_point begun = Clock::now();
            transcribeSegment(model, segmenter.openUtterance(), options, dictionary,
                              WhisperEngine::provisionalContextFloorSamples);
            const double cost = since(begun);
            const double end = since(start);
            nextAllowed = end + std::max(ProvisionalTranscriber::minimumInterval,
                                         ProvisionalTranscriber::costFactor * cost);
            if (heard() >= closeAt) continue; // cut short for the final text
            if (!first) first = end - 1.0;   // speech starts a second into the stream
            updates.push_back(end);
        }
        if (closed.empty() || !first) {
            std::fprintf(stderr, "no provisional text or no close for the %.0f s utterance\n", speechSeconds);
            return;
        }
        const double closedAt = double(closeAt) / rate;
        transcribeSegment(model, closed, fixedLength(speechSeconds), dictionary,
                          WhisperEngine::contextFloorSamples);
        firstText.push_back(*first);
        finalAfterClose.push_back(since(start) - closedAt);
        for (std::size_t i = 1; i < updates.size(); ++i) intervals.push_back(updates[i] - updates[i - 1]);
    }
    // Where each reading takes longer than the speech left, the first is the only one.
    char updateEvery[48] = "no update before the close";
    if (!intervals.empty())
        std::snprintf(updateEvery, sizeof updateEvery, "an update every %.2f s", percentile(intervals, 0.5));
    std::printf("provisional: first text median %.2f s p90 %.2f s after speech starts, %s, final text %.2f s "
                "after close (median of %d runs of %.0f s of speech)\n",
                percentile(firstText, 0.5), percentile(firstText, 0.9), updateEvery,
                percentile(finalAfterClose, 0.5), runs, speechSeconds);
    std::fflush(stdout);
}

// The rate of one of the encoder's own products (1500 x 5120 x 1280) in the compute type.
double productRate(DataType type)
{
    using namespace TurboShapeModel;
    const std::vector<float> weights(std::size_t(ffn) * width, 0.01f);
    Linear linear(weights, {}, ffn, width, {type, sourcePositions, Linear::Layout::packed});
    std::vector<float> input(std::size_t(sourcePositions) * width, 0.5f);
    std::vector<float> output(std::size_t(sourcePositions) * ffn);
    const auto in = MatrixView::of(input.data(), sourcePositions, width);
    const auto out = MatrixView::of(output.data(), sourcePositions, ffn);
    linear.forward(in, out);
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const Clock::time_point start = Clock::now();
        linear.forward(in, out);
        best = std::min(best, since(start));
    }
    return 2.0 * sourcePositions * double(ffn) * width / best / 1e9;
}

// The encoder over a live segment's shortest context and over a whole window.
void measureEncoder(WhisperModel& model)
{
    const std::vector<float> second = utterance(1.0, 7);
    for (int length : {WhisperEngine::contextFloorSamples, model.config().windowSamples}) {
        const auto features = model.frontEnd().compute(second, length);
        const std::int64_t frames = length / model.config().hopLength;
        model.encoder().encode(features);
        double encoder = 1e9, products = 1e9;
        for (int run = 0; run < 3; ++run) {
            Clock::time_point start = Clock::now();
            model.encoder().encode(features);
            encoder = std::min(encoder, since(start));
            start = Clock::now();
            model.encoder().runProductsOnly(frames);
            products = std::min(products, since(start));
        }
        std::printf("encoder over %d s: %.2f s, matrix products alone %.2f s: ratio %.2f\n", length / rate,
                    encoder, products, encoder / products);
        std::fflush(stdout);
    }
}

// Minutes of speech and pauses, a segment every few seconds, through the file path.
void measureFile(WhisperModel& model, int minutes, const TranscriptDictionary& dictionary)
{
    std::vector<float> audio;
    for (unsigned part = 0; audio.size() < std::size_t(minutes) * 60 * rate; ++part) {
        const std::vector<float> piece = utterance(2.0 + double(part % 5), part + 11);
        audio.insert(audio.end(), piece.begin(), piece.end());
    }
    audio.resize(std::size_t(minutes) * 60 * rate);
    AudioFileTranscriber file([&audio] { return SpeechEngine::readerOf(audio); });
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < file.segmentCount(); ++i) {
        const AudioFileTranscriber::SampleReader read = file.nextSegment();
        std::vector<float> segment;
        for (std::vector<float> block = read(AudioFileTranscriber::windowSamples); !block.empty();
             block = read(AudioFileTranscriber::windowSamples))
            segment.insert(segment.end(), block.begin(), block.end());
        const double seconds = double(segment.size()) / rate;
        transcribeSegment(model, segment, fixedLength(seconds), dictionary, 0);
    }
    const double elapsed = since(start);
    std::printf("file of %d min: %d segments in %.1f s, %.2f s of audio per second\n", minutes,
                file.segmentCount(), elapsed, double(minutes) * 60 / elapsed);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    CpuClassLine::print();
    int runs = 7, fileMinutes = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--file-minutes") == 0) fileMinutes = std::max(0, std::atoi(argv[i + 1]));
    }
    const DataType type = WhisperModel::LoadOptions::preferredComputeType();
    const char* typeName = type == DataType::bfloat16 ? "bfloat16" : "float32";
    std::printf("%d threads, compute type %s%s, matrix products %.0f GFLOP/s (%s)\n",
                Parallel::threadCount(), typeName,
                WhisperModel::LoadOptions{}.int8Decoder ? " with an int8 decoder" : "", productRate(type), typeName);
    if (type != DataType::bfloat16 && Dnnl::hasFastBFloat16())
        std::printf("bfloat16 matrix products %.0f GFLOP/s\n", productRate(DataType::bfloat16));
    std::fflush(stdout);

    const fs::path folder = fs::temp_directory_path() / ("live-latency-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    TurboShapeModel::write(folder);
    try {
        WhisperModel model(folder.string(), WhisperModel::LoadOptions{type}); // as the application loads it
        const TranscriptDictionary dictionary(
            {{QStringLiteral("t1001"), QStringLiteral("one")}, {QStringLiteral("t2002 t2003"), QStringLiteral("two")}});
        for (double seconds : {2.0, 5.0, 8.0, 10.0}) measureLatency(model, seconds, runs, dictionary);
        measureProvisional(model, runs, dictionary);
        std::printf("peak resident memory while listening %.2f GB\n",
                    double(ProcessMemory::statusKilobytes("VmHWM:")) / 1e6);
        std::fflush(stdout);
        measureEncoder(model);
        if (fileMinutes > 0) measureFile(model, fileMinutes, dictionary);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        fs::remove_all(folder);
        return 1;
    }
    fs::remove_all(folder);
    return 0;
}
