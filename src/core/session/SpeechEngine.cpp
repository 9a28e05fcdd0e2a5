/*
 * Default engine behaviour built on transcribe. Provisional readings, streams and segment lists
 * all end in a call to transcribe. readerOf wraps an owned buffer as a pull-style reader.
 */
#include "core/session/SpeechEngine.h"

#include <algorithm>

SpeechEngine::SampleReader SpeechEngine::readerOf(std::vector<float> samples)
{
    // Each call returns up to count samples from where the last call stopped, then empty vectors
    // once the buffer is used up: 100 samples read 40 at a time give 40, 40, 20, then empty.
    return [samples = std::move(samples), offset = std::size_t(0)](std::size_t count) mutable {
        const auto from = samples.begin() + std::ptrdiff_t(offset);
        const std::size_t taken = std::min(count, samples.size() - offset);
        offset += taken;
        return std::vector<float>(from, from + std::ptrdiff_t(taken));
    };
}

QFuture<void> SpeechEngine::prepare(LanguageChoice, Progress)
{
    return QtFuture::makeReadyFuture();
}

QFuture<EngineOutput> SpeechEngine::transcribeProvisional(std::vector<float> samples,
                                                          LanguageChoice language)
{
    return transcribe(std::move(samples), language);
}

QFuture<EngineOutput> SpeechEngine::transcribeStream(SampleReader read, LanguageChoice language)
{
    // Thirty seconds at 16 kHz per pull. The whole stream is gathered before one transcribe call.
    constexpr std::size_t block = 30 * 16000;
    std::vector<float> samples;
    for (std::vector<float> next = read(block); !next.empty(); next = read(block))
        samples.insert(samples.end(), next.begin(), next.end());
    return transcribe(std::move(samples), language);
}

QFuture<std::vector<EngineOutput>> SpeechEngine::transcribeSegments(std::vector<SampleReader> segments,
                                                                    LanguageChoice language)
{
    QList<QFuture<EngineOutput>> each;
    // Every segment starts at once, and whenAll waits for them all. The outputs keep the order of
    // the segments, and the first failed one rethrows.
    for (SampleReader& read : segments) each << transcribeStream(std::move(read), language);
    return QtFuture::whenAll(each.begin(), each.end()).then([](const QList<QFuture<EngineOutput>>& done) {
        std::vector<EngineOutput> outputs;
        for (const QFuture<EngineOutput>& output : done) outputs.push_back(output.result()); // rethrows
        return outputs;
    });
}
