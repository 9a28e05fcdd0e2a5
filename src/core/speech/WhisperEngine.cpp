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
    // Quiet after the last piece of a window, so the model hears that it ended: without it the
    // model often leaves the last utterance for a window that would follow.
    const std::size_t ending = std::size_t(model_->config().sampleRate);
    const std::size_t room = window - ending;
    const std::string requested = language.whisperCode().toStdString();
    std::vector<EngineOutput> outputs(segments.size());
    const auto alone = [&](std::vector<float> samples) {
        return transcribeNow(readerOf(std::move(samples)), language, contextFloor_, decodingOptions());
    };

    struct Piece {
        std::size_t owner;
        std::vector<float> samples;
        std::size_t slot() const { return samples.size() + 2 * paddingSamples; }
    };
    std::vector<Piece> laid; // side by side in the window being filled
    std::size_t filled = 0;
    // Transcribes the window; the pieces the model left for a next one stay laid, at its start.
    const auto flush = [&] {
        std::vector<float> shared;
        std::vector<WhisperModel::Span> spans;
        for (const Piece& piece : laid) {
            spans.push_back({shared.size(), shared.size() + piece.slot()});
            shared.resize(shared.size() + paddingSamples, 0.0f);
            shared.insert(shared.end(), piece.samples.begin(), piece.samples.end());
            shared.resize(spans.back().end, 0.0f);
        }
        shared.resize(shared.size() + ending, 0.0f);
        std::optional<std::vector<WhisperResult>> results;
        try {
            results = model_->transcribeSpans(shared, spans, requested, decodingOptions(), contextFloor_);
        } catch (const std::exception& error) {
            throw SpeechModelError(error.what());
        }
        std::size_t done = 0;
        if (results && !results->empty()) {
            for (; done < results->size(); ++done)
                outputs[laid[done].owner] = outputOf({QString::fromStdString((*results)[done].text)}, requested);
        } else {
            for (; done < laid.size(); ++done) outputs[laid[done].owner] = alone(std::move(laid[done].samples));
        }
        laid.erase(laid.begin(), laid.begin() + std::ptrdiff_t(done));
        filled = 0;
        for (const Piece& piece : laid) filled += piece.slot();
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        Piece piece{i, {}};
        for (std::vector<float> block = segments[i](window); !block.empty(); block = segments[i](window))
            piece.samples.insert(piece.samples.end(), block.begin(), block.end());
        if (piece.samples.size() < std::size_t(minimumSamples)) throw EngineError::emptyAudio();
        if (piece.slot() > room) {
            // Too long to share a window: alone, window by window.
            outputs[i] = alone(std::move(piece.samples));
            continue;
        }
        while (!laid.empty() && filled + piece.slot() > room) flush();
        filled += piece.slot();
        laid.push_back(std::move(piece));
    }
    while (!laid.empty()) flush();
    return outputs;
}
