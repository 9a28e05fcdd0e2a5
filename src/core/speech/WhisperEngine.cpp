#include "core/speech/WhisperEngine.h"

#include "core/session/EngineError.h"
#include "core/session/TranscriptSanitizer.h"
#include "core/speech/ModelStore.h"
#include "core/speech/SpeechModelError.h"
#include "core/support/AppPaths.h"
#include "inference/whisper/WhisperModel.h"

#include <QFile>

#include <exception>

namespace {

// The engine's fixed choices: transcription in the requested language with no timestamps,
// greedy first and up to three warmer retries when a window looks like a failure.
WhisperDecodingOptions decodingOptions()
{
    WhisperDecodingOptions options;
    options.temperature = 0.0f;
    options.temperatureIncrement = 0.2f;
    options.temperatureFallbacks = 3;
    options.sampleLength = 224;
    options.topK = 5;
    options.compressionRatioThreshold = 2.4f;
    options.logProbThreshold = -1.0f;
    options.firstTokenLogProbThreshold = -1.5f;
    options.noSpeechThreshold = 0.9f;
    options.suppressBlank = false;
    return options;
}

} // namespace

WhisperEngine::WhisperEngine(std::optional<QString> modelFolder)
    : explicitFolder_(std::move(modelFolder))
{
}

WhisperEngine::~WhisperEngine() = default;

QFuture<void> WhisperEngine::load(Progress progress)
{
    return executor_.submit([this, progress = std::move(progress)] { loadNow(progress); });
}

QFuture<void> WhisperEngine::unload()
{
    return executor_.submit([this] {
        model_.reset();
        loadedFolder_.reset();
    });
}

QFuture<EngineOutput> WhisperEngine::transcribe(std::vector<float> samples, LanguageChoice language)
{
    return executor_.submit([this, samples = std::move(samples), language] {
        return transcribeNow(samples, language);
    });
}

void WhisperEngine::loadNow(const Progress& progress)
{
    const auto report = [&progress](double fraction) {
        if (progress) progress(fraction);
    };
    if (model_) {
        report(1.0);
        return;
    }
    const std::optional<QString> folder =
        explicitFolder_ ? explicitFolder_ : ModelStore::whisperModelFolder(AppPaths::whisperDirectory());
    if (!folder) throw EngineError::modelNotInstalled(EngineID::whisperTurbo);
    report(0.05);
    try {
        model_ = std::make_unique<WhisperModel>(QFile::encodeName(*folder).toStdString());
    } catch (const std::exception& error) {
        throw SpeechModelError(error.what());
    }
    loadedFolder_ = folder;
    report(1.0);
}

EngineOutput WhisperEngine::transcribeNow(const std::vector<float>& samples, LanguageChoice language)
{
    if (!model_) throw EngineError::notLoaded();
    if (samples.size() < size_t(minimumSamples)) throw EngineError::emptyAudio();

    std::vector<float> padded(samples.size() + 2 * paddingSamples, 0.0f);
    std::copy(samples.begin(), samples.end(), padded.begin() + paddingSamples);

    const QString requested = language.whisperCode();
    std::vector<WhisperResult> results;
    try {
        results = model_->transcribe(padded, requested.toStdString(), decodingOptions());
    } catch (const std::exception& error) {
        throw SpeechModelError(error.what());
    }

    QStringList texts;
    for (const WhisperResult& result : results) texts << QString::fromStdString(result.text);
    EngineOutput output;
    output.text = TranscriptSanitizer::clean(texts.join(QLatin1Char(' ')));
    output.detectedLanguage =
        results.empty() ? requested : QString::fromStdString(results.front().language);
    return output;
}
