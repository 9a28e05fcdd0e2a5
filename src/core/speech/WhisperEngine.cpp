/*
 * Runs Whisper transcription by submitting every operation to executor_ and returning its future.
 * Final requests go through submitFinal, which counts them while they wait in the queue. A
 * provisional transcription polls that count through options.stop so that it can end early.
 * transcribeNow streams one segment through padded model windows. transcribeSegmentsNow reads
 * several segments whole and hands them to WindowPacker with two callbacks: one decodes a window
 * shared by several spans, and the other transcribes a single segment through transcribeNow. Every
 * transcription needs a prior load and throws notLoaded otherwise.
 */
#include "core/speech/WhisperEngine.h"

#include "core/session/EngineError.h"
#include "core/session/TranscriptSanitizer.h"
#include "core/speech/ModelStore.h"
#include "core/speech/SpeechModelError.h"
#include "core/speech/WindowPacker.h"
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
        // Drops the model and the folder it came from, so the next load reads the folder again.
        model_.reset();
        loadedFolder_.reset();
    });
}

template <typename F>
auto WhisperEngine::submitFinal(F operation)
{
    // The count rises on the caller's thread before queueing and falls when the task starts.
    // finalsWaiting_ is therefore the number of finals queued but not yet running.
    ++finalsWaiting_;
    return executor_.submit([this, operation = std::move(operation)] {
        --finalsWaiting_;
        return operation();
    });
}

QFuture<EngineOutput> WhisperEngine::transcribe(std::vector<float> samples, LanguageChoice language)
{
    return submitFinal([this, read = readerOf(std::move(samples)), language] {
        // Uses a fresh set of options and the engine's own context floor, unlike a provisional
        // transcription.
        return transcribeNow(read, language, contextFloor_, decodingOptions());
    });
}

QFuture<EngineOutput> WhisperEngine::transcribeProvisional(std::vector<float> samples,
                                                           LanguageChoice language)
{
    // Assumes 16 kHz: 48 000 samples give 3 s, so the token cap below is min(224, 10 + 30) = 40.
    const double seconds = double(samples.size()) / 16000.0;
    return executor_.submit([this, read = readerOf(std::move(samples)), language, seconds] {
        WhisperDecodingOptions options = decodingOptions();
        // A provisional transcription gets no warmer retries, so a poor window comes back as it is
        // and is judged only by the compression check below.
        options.temperatureFallbacks = 0;
        // Speech runs at well under ten tokens a second: more is a loop, cut short.
        options.sampleLength = std::min(options.sampleLength, 10 + int(10 * seconds));
        // Checked while decoding, so a final queued behind this task ends it early.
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
    // The reader is only called inside the task, so the samples are pulled while it runs.
    return submitFinal([this, read = std::move(read), language] {
        return transcribeNow(read, language, contextFloor_, decodingOptions());
    });
}

QFuture<std::vector<EngineOutput>> WhisperEngine::transcribeSegments(std::vector<SampleReader> segments,
                                                                     LanguageChoice language)
{
    return submitFinal([this, segments = std::move(segments), language] {
        return transcribeSegmentsNow(segments, language);
    });
}

void WhisperEngine::loadNow(const Progress& progress)
{
    const auto report = [&progress](double fraction) {
        if (progress) progress(fraction);
    };
    // A model already held is kept and reported complete, even if the installed folder has changed
    // since.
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
        // Any standard exception from opening the model becomes a SpeechModelError with the same
        // message.
        throw SpeechModelError(error.what());
    }
    // loadedFolder_ is set only after the model has opened without error.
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
    // Trailing silence is added only after the reader has signalled its end.
    size_t trailing = paddingSamples;
    size_t total = 0;
    bool ended = false;
    // Fills the chunk up to one window, taking the leading silence first, then samples, then the
    // trailing silence after the end. It stops short only when all three are used up. For example,
    // with padding p the first chunk holds p zeros followed by window − p samples.
    const auto fill = [&](std::vector<float>& chunk) {
        while (chunk.size() < window) {
            const size_t room = window - chunk.size();
            if (leading > 0 || (ended && trailing > 0)) {
                size_t& silence = leading > 0 ? leading : trailing;
                const size_t count = std::min(room, silence);
                chunk.resize(chunk.size() + count, 0.0f);
                silence -= count;
            } else if (!ended) {
                // Asks for exactly the room that is left, so the chunk never grows past the
                // window. The reader may return fewer samples.
                const std::vector<float> block = read(room);
                // An empty block is the only end signal. It can take a whole fill of its own, so
                // the last chunk may be trailing silence alone.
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
    // The loop ends when fill adds nothing at all.
    for (fill(chunk); !chunk.empty(); chunk.clear(), fill(chunk)) {
        // The total is final only once the reader has ended. Audio shorter than minimumSamples
        // then fails with emptyAudio.
        if (ended && total < size_t(minimumSamples)) throw EngineError::emptyAudio();
        std::vector<WhisperResult> results;
        try {
            results = model_->transcribe(chunk, requested, options, contextFloor);
        } catch (const std::exception& error) {
            throw SpeechModelError(error.what());
        }
        for (const WhisperResult& result : results) {
            texts << QString::fromStdString(result.text);
            // The first result's language is kept. With no results at all, the requested code is
            // reported instead.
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
    std::vector<std::vector<float>> read;
    // Each segment is read to its end in window-sized blocks and held whole. A segment that is too
    // short fails the whole batch with emptyAudio before any decoding.
    for (const SampleReader& segment : segments) {
        std::vector<float> samples;
        for (std::vector<float> block = segment(window); !block.empty(); block = segment(window))
            samples.insert(samples.end(), block.begin(), block.end());
        if (samples.size() < std::size_t(minimumSamples)) throw EngineError::emptyAudio();
        read.push_back(std::move(samples));
    }
    const std::string requested = language.whisperCode().toStdString();
    // A second of quiet after a window's last segment: without it the model often leaves the
    // last utterance for a window that would follow.
    const WindowPacker::Layout layout{window, std::size_t(paddingSamples), std::size_t(model_->config().sampleRate)};
    // WindowPacker receives all the segments, a layout of window size, padding and sample rate,
    // and the two callbacks below.
    return WindowPacker::transcribe(
        std::move(read), layout,
        [&](const WindowPacker::Window& shared) -> std::optional<std::vector<EngineOutput>> {
            std::optional<std::vector<WhisperResult>> results;
            try {
                results = model_->transcribeSpans(shared.samples, shared.spans, requested, decodingOptions(),
                                                  contextFloor_);
            } catch (const std::exception& error) {
                throw SpeechModelError(error.what());
            }
            // A missing result from transcribeSpans is passed on to WindowPacker unchanged.
            if (!results) return std::nullopt;
            std::vector<EngineOutput> outputs;
            for (const WhisperResult& result : *results)
                outputs.push_back(outputOf({QString::fromStdString(result.text)}, requested));
            return outputs;
        },
        [&](std::vector<float> samples) {
            // The samples go through a one-shot reader, so this segment gets transcribeNow's own
            // padding and windowing.
            return transcribeNow(readerOf(std::move(samples)), language, contextFloor_, decodingOptions());
        });
}
