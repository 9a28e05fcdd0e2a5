#include "core/session/SpeechEngine.h"

QFuture<void> SpeechEngine::prepare(LanguageChoice, Progress)
{
    return QtFuture::makeReadyFuture();
}

QFuture<EngineOutput> SpeechEngine::transcribeStream(SampleReader read, LanguageChoice language)
{
    constexpr std::size_t block = 30 * 16000;
    std::vector<float> samples;
    for (std::vector<float> next = read(block); !next.empty(); next = read(block))
        samples.insert(samples.end(), next.begin(), next.end());
    return transcribe(std::move(samples), language);
}
