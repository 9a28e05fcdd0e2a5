#include "core/speech/WhisperEngine.h"

#include "core/session/EngineError.h"
#include "core/session/TranscriptSanitizer.h"
#include "core/speech/ModelStore.h"
#include "core/speech/SpeechModelError.h"
#include "core/support/AppPaths.h"
#include "inference/whisper/WhisperModel.h"
#include "inference/whisper/WhisperWindowDecoder.h"

#include <QFile>

#include <algorithm>
#include <exception>
#include <optional>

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

// The windows' texts of one segment, joined and cleaned.
EngineOutput outputOf(const QStringList& texts, const std::string& language)
{
    EngineOutput output;
    output.text = TranscriptSanitizer::clean(texts.join(QLatin1Char(' ')));
    output.detectedLanguage = QString::fromStdString(language);
    return output;
}

} // namespace

WhisperEngine::WhisperEngine(std::optional<QString> modelFolder, WhisperModel::LoadOptions options,
                             int contextFloor)
    : explicitFolder_(std::move(modelFolder)), options_(options), contextFloor_(contextFloor)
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

template <typename F>
QFuture<EngineOutput> WhisperEngine::submitFinal(F operation)
{
    ++finalsWaiting_;
    return executor_.submit([this, operation = std::move(operation)] {
        --finalsWaiting_;
        return operation();
    });
}

QFuture<EngineOutput> WhisperEngine::transcribe(std::vector<float> samples, LanguageChoice language)
{
    return submitFinal([this, read = readerOf(std::move(samples)), language] {
        return transcribeNow(read, language, contextFloor_, decodingOptions());
    });
}

QFuture<EngineOutput> WhisperEngine::transcribeProvisional(std::vector<float> samples,
                                                           LanguageChoice language)
{
    const double seconds = double(samples.size()) / 16000.0;
    return executor_.submit([this, read = readerOf(std::move(samples)), language, seconds] {
        WhisperDecodingOptions options = decodingOptions();
        options.temperatureFallbacks = 0;
        // Speech runs at well under ten tokens a second: more is a loop, cut short.
        options.sampleLength = std::min(options.sampleLength, 10 + int(10 * seconds));
        options.stop = [this] { return finalsWaiting_.load() > 0; };
        EngineOutput output = transcribeNow(read, language, provisionalContextFloorSamples, options);
        // Without the retries a final gets, a reading that repeats itself is not shown.
        if (WhisperWindowDecoder::compressionRatio(output.text.toStdString()) > options.compressionRatioThreshold)
            output.text.clear();
        return output;
    });
}

QFuture<EngineOutput> WhisperEngine::transcribeStream(SampleReader read, LanguageChoice language)
{
    return submitFinal([this, read = std::move(read), language] {
        return transcribeNow(read, language, contextFloor_, decodingOptions());
    });
}

QFuture<std::vector<EngineOutput>> WhisperEngine::transcribeSegments(std::vector<SampleReader> segments,
                                                                     LanguageChoice language)
{
    ++finalsWaiting_;
    return executor_.submit([this, segments = std::move(segments), language] {
        --finalsWaiting_;
        return transcribeSegmentsNow(segments, language);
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
        model_ = std::make_unique<WhisperModel>(QFile::encodeName(*folder).toStdString(), options_);
    } catch (const std::exception& error) {
        throw SpeechModelError(error.what());
    }
    loadedFolder_ = folder;
    report(1.0);
}

EngineOutput WhisperEngine::transcribeNow(const SampleReader& read, LanguageChoice language,
                                          int contextFloor, const WhisperDecodingOptions& options)
{
    if (!model_) throw EngineError::notLoaded();
    const size_t window = size_t(model_->config().windowSamples);

    // The segment between paddingSamples of silence on each side, cut into the model's windows
    // exactly where cutting the padded whole would cut it.
    size_t leading = paddingSamples;
    size_t trailing = paddingSamples;
    size_t total = 0;
    bool ended = false;
    const auto fill = [&](std::vector<float>& chunk) {
        while (chunk.size() < window) {
            const size_t room = window - chunk.size();
            if (leading > 0 || (ended && trailing > 0)) {
                size_t& silence = leading > 0 ? leading : trailing;
                const size_t count = std::min(room, silence);
                chunk.resize(chunk.size() + count, 0.0f);
                silence -= count;
            } else if (!ended) {
                const std::vector<float> block = read(room);
                ended = block.empty();
                total += block.size();
                chunk.insert(chunk.end(), block.begin(), block.end());
            } else {
                return;
            }
        }
    };

    const std::string requested = language.whisperCode().toStdString();
    QStringList texts;
    std::optional<QString> detected;
    std::vector<float> chunk;
    chunk.reserve(window);
    for (fill(chunk); !chunk.empty(); chunk.clear(), fill(chunk)) {
        if (ended && total < size_t(minimumSamples)) throw EngineError::emptyAudio();
        std::vector<WhisperResult> results;
        try {
            results = model_->transcribe(chunk, requested, options, contextFloor);
        } catch (const std::exception& error) {
            throw SpeechModelError(error.what());
        }
        for (const WhisperResult& result : results) {
            texts << QString::fromStdString(result.text);
            if (!detected) detected = QString::fromStdString(result.language);
        }
    }

    return outputOf(texts, detected ? detected->toStdString() : requested);
}

std::vector<EngineOutput> WhisperEngine::transcribeSegmentsNow(const std::vector<SampleReader>& segments,
                                                               LanguageChoice language)
{
    if (!model_) throw EngineError::notLoaded();
    const std::size_t window = std::size_t(model_->config().windowSamples);
    const std::string requested = language.whisperCode().toStdString();
    std::vector<EngineOutput> outputs(segments.size());

    // Slots laid side by side until the next would not fit; then that window is transcribed.
    std::vector<float> shared;
    std::vector<WhisperModel::Span> spans;
    std::vector<std::size_t> owners;
    std::vector<std::size_t> lengths;
    const auto flush = [&] {
        if (spans.empty()) return;
        std::optional<std::vector<WhisperResult>> results;
        try {
            results = model_->transcribeSpans(shared, spans, requested, decodingOptions(), contextFloor_);
        } catch (const std::exception& error) {
            throw SpeechModelError(error.what());
        }
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const auto sound = shared.begin() + std::ptrdiff_t(spans[i].start + paddingSamples);
            outputs[owners[i]] =
                results ? outputOf({QString::fromStdString((*results)[i].text)}, requested)
                        : transcribeNow(readerOf(std::vector<float>(sound, sound + std::ptrdiff_t(lengths[i]))),
                                        language, contextFloor_, decodingOptions());
        }
        shared.clear();
        spans.clear();
        owners.clear();
        lengths.clear();
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::vector<float> samples;
        for (std::vector<float> block = segments[i](window); !block.empty(); block = segments[i](window))
            samples.insert(samples.end(), block.begin(), block.end());
        if (samples.size() < std::size_t(minimumSamples)) throw EngineError::emptyAudio();
        const std::size_t slot = samples.size() + 2 * paddingSamples;
        if (slot > window) {
            // Longer than a window: alone, window by window.
            outputs[i] = transcribeNow(readerOf(std::move(samples)), language, contextFloor_, decodingOptions());
            continue;
        }
        if (shared.size() + slot > window) flush();
        spans.push_back({shared.size(), shared.size() + slot});
        owners.push_back(i);
        lengths.push_back(samples.size());
        shared.resize(shared.size() + paddingSamples, 0.0f);
        shared.insert(shared.end(), samples.begin(), samples.end());
        shared.resize(spans.back().end, 0.0f);
    }
    flush();
    return outputs;
}
