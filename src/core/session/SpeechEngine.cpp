#include "core/session/SpeechEngine.h"

#include <algorithm>

SpeechEngine::SampleReader SpeechEngine::readerOf(std::vector<float> samples)
{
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
    constexpr std::size_t block = 30 * 16000;
    std::vector<float> samples;
    for (std::vector<float> next = read(block); !next.empty(); next = read(block))
        samples.insert(samples.end(), next.begin(), next.end());
    return transcribe(std::move(samples), language);
}
