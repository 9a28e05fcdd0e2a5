/*
 * Loads a Whisper checkpoint folder into a configuration, tokenizer, mel front end, encoder and
 * decoder, then transcribes audio with them. transcribe cuts audio into model-length windows,
 * skips inaudible ones, and builds each spectrogram over the length contextOf picks; it then
 * encodes the window and hands it to a WhisperWindowDecoder. transcribeSpans encodes one shared
 * window once, decodes it with timestamps and lets SpanPhrases assign the timed phrases to the
 * caller's spans. Both paths pass options.stop to the encoder and treat an empty encoder output as
 * a stop.
 */
#include "inference/whisper/WhisperModel.h"

#include "inference/common/Dnnl.h"
#include "inference/common/ModelLoadError.h"
#include "inference/formats/ModelWeights.h"
#include "inference/whisper/LogMelSpectrogram.h"
#include "inference/whisper/SpanPhrases.h"
#include "inference/whisper/WhisperDecoder.h"
#include "inference/whisper/WhisperEncoder.h"
#include "inference/whisper/WhisperTokenizer.h"
#include "inference/whisper/WhisperWindowDecoder.h"
#include "inference/whisper/WindowAudibility.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

DataType WhisperModel::LoadOptions::preferredComputeType()
{
    return Dnnl::preferredComputeType();
}

WhisperModel::WhisperModel(const std::string& folder) : WhisperModel(folder, LoadOptions()) {}

// The order matters: the configuration is checked against the weights and the tokenizer is checked
// against the configuration before the front end and networks are built from its sizes.
WhisperModel::WhisperModel(const std::string& folder, const LoadOptions& options)
    : computeType_(options.computeType)
{
    if (computeType_ == DataType::float16)
        throw std::invalid_argument("WhisperModel: compute in float32 or bfloat16");
    if (!std::filesystem::is_directory(folder))
        throw ModelLoadError(folder + ": model folder is missing");
    config_ = WhisperConfig::load(folder);
    // Every size is checked against the weights before anything is sized from it.
    const auto opened = ModelWeights::open(folder);
    // The weights are reached through this reference only while `opened` lives, which is this
    // constructor's body.
    const SafeTensors& weights = *opened;
    config_.checkWeights(weights);
    tokenizer_ = std::make_unique<WhisperTokenizer>(folder + "/tokenizer.json");
    tokenizer_->checkCovers(config_);
    frontEnd_ = std::make_unique<LogMelSpectrogram>(config_.melBins, config_.fftSize, config_.hopLength,
                                                    config_.sampleRate, config_.windowSamples);
    encoder_ = std::make_unique<WhisperEncoder>(weights, config_, computeType_, options.int8Encoder);
    decoder_ = std::make_unique<WhisperDecoder>(weights, config_, computeType_, options.int8Decoder,
                                               options.int8Inputs);
}

WhisperModel::~WhisperModel() = default;

int WhisperModel::languageTokenOf(const std::string& language) const
{
    const int token = config_.languageToken(language);
    if (token < 0) throw std::invalid_argument("the model does not know the language \"" + language + "\"");
    return token;
}

// Example with a sample rate of 16000 and hop 160: a second is 320-sample encoder positions × 50,
// so a floor of 16000 is accepted. 23500 samples round up to 24000, stay above the floor and below
// the window. 5000 samples rise to the floor of 16000.
std::size_t WhisperModel::contextOf(std::size_t samples, int contextFloor) const
{
    const std::size_t second = std::size_t(config_.sampleRate);
    // A second must be whole encoder positions (two mel frames each) for any context to be.
    if (contextFloor < 0 || std::size_t(contextFloor) % second != 0 ||
        (contextFloor > 0 && second % std::size_t(2 * config_.hopLength) != 0))
        throw std::invalid_argument("a context floor of " + std::to_string(contextFloor) +
                                    " samples is not whole seconds of encoder positions");
    const std::size_t window = std::size_t(config_.windowSamples);
    if (contextFloor == 0) return window;
    return std::min(std::max((samples + second - 1) / second * second, std::size_t(contextFloor)), window);
}

std::vector<WhisperResult> WhisperModel::transcribe(const std::vector<float>& samples16k,
                                                    const std::string& language,
                                                    const WhisperDecodingOptions& options,
                                                    int contextFloor)
{
    const int languageToken = languageTokenOf(language);
    // Called only to validate the floor up front, so a bad floor throws even when the audio is
    // empty and no window runs.
    contextOf(0, contextFloor);
    // One window decoder and one generator serve every window, so a fixed seed reproduces the
    // whole run's sampling, not each window alone.
    WhisperWindowDecoder windows(config_, *decoder_, *tokenizer_);
    std::mt19937_64 random(options.seed);
    std::vector<WhisperResult> results;
    const std::size_t window = std::size_t(config_.windowSamples);
    // The last chunk may be shorter than a window; empty audio yields no results at all.
    for (std::size_t start = 0; start < samples16k.size(); start += window) {
        if (options.stop && options.stop()) break;
        const std::size_t end = std::min(samples16k.size(), start + window);
        const std::vector<float> chunk(samples16k.begin() + std::ptrdiff_t(start),
                                       samples16k.begin() + std::ptrdiff_t(end));
        // An inaudible chunk costs no encoder or decoder time and still takes its place in the
        // results.
        if (!WindowAudibility::audible(chunk, config_.sampleRate)) {
            results.push_back({"", language});
            continue;
        }
        const auto encoded =
            encoder_->encode(frontEnd_->compute(chunk, int(contextOf(chunk.size(), contextFloor))), options.stop);
        // The window that was stopped inside the encoder gets no result, and later windows are not
        // processed.
        if (encoded.empty()) break; // stopped
        results.push_back({windows.decode(encoded, languageToken, options, random).text, language});
    }
    return results;
}

std::optional<std::vector<WhisperResult>> WhisperModel::transcribeSpans(const std::vector<float>& window,
                                                                        const std::vector<Span>& spans,
                                                                        const std::string& language,
                                                                        const WhisperDecodingOptions& options,
                                                                        int contextFloor)
{
    const int languageToken = languageTokenOf(language);
    // The floor is validated here before the window length is checked.
    const std::size_t context = contextOf(window.size(), contextFloor);
    if (window.size() > std::size_t(config_.windowSamples))
        throw std::invalid_argument("a shared window is longer than the model's window");
    std::size_t previousEnd = 0;
    for (const Span& span : spans) {
        // Spans must be non-empty, ascending and inside the window; they may touch, because a
        // start equal to the previous end passes.
        if (span.start < previousEnd || span.end <= span.start || span.end > window.size())
            throw std::invalid_argument("a span lies outside its window or out of order");
        previousEnd = span.end;
    }

    // Every span starts as empty text, so a window with no audible span returns a full list
    // without encoding.
    std::vector<WhisperResult> results(spans.size(), WhisperResult{"", language});
    std::vector<bool> audible(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i)
        audible[i] = WindowAudibility::audible(
            std::vector<float>(window.begin() + std::ptrdiff_t(spans[i].start),
                               window.begin() + std::ptrdiff_t(spans[i].end)),
            config_.sampleRate);
    // The encoder and decoder run only if at least one span is audible.
    if (std::find(audible.begin(), audible.end(), true) == audible.end()) return results;
    const auto encoded = encoder_->encode(frontEnd_->compute(window, int(context)), options.stop);
    if (encoded.empty()) return std::nullopt; // stopped

    WhisperWindowDecoder windows(config_, *decoder_, *tokenizer_);
    std::mt19937_64 random(options.seed);
    WhisperDecodingOptions timed = options;
    // Timestamps are forced on because sharing phrases out needs their times.
    timed.timestamps = true;
    const WhisperWindowDecoder::Attempt attempt = windows.decode(encoded, languageToken, timed, random);
    // A decode judged silent also fails here, since silence requires an average log probability
    // below the threshold that passes() demands.
    if (!windows.passes(attempt, timed)) return std::nullopt;

    const std::optional<std::vector<std::string>> texts = SpanPhrases::shareOut(
        windows.phrases(attempt.tokens, double(context) / double(config_.sampleRate)), spans, audible,
        double(config_.sampleRate));
    if (!texts) return std::nullopt;
    // shareOut may return fewer texts than spans, ending where the model stopped, so the list is
    // cut to match.
    results.resize(texts->size());
    for (std::size_t i = 0; i < texts->size(); ++i) results[i].text = (*texts)[i];
    return results;
}

std::vector<std::string> WhisperModel::languages() const
{
    std::vector<std::string> codes;
    // Codes come out in the iteration order of config_.languages.
    for (const auto& language : config_.languages)
        codes.push_back(language.first);
    return codes;
}
