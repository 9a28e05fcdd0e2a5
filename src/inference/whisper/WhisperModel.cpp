#include "inference/whisper/WhisperModel.h"

#include "inference/common/Dnnl.h"
#include "inference/common/ModelLoadError.h"
#include "inference/formats/ModelWeights.h"
#include "inference/whisper/LogMelSpectrogram.h"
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
    const SafeTensors& weights = *opened;
    config_.checkWeights(weights);
    tokenizer_ = std::make_unique<WhisperTokenizer>(folder + "/tokenizer.json");
    tokenizer_->checkCovers(config_);
    frontEnd_ = std::make_unique<LogMelSpectrogram>(config_.melBins, config_.fftSize, config_.hopLength,
                                                    config_.sampleRate, config_.windowSamples);
    encoder_ = std::make_unique<WhisperEncoder>(weights, config_, computeType_);
    decoder_ = std::make_unique<WhisperDecoder>(weights, config_, computeType_, options.int8Decoder,
                                               options.int8Inputs);
}

WhisperModel::~WhisperModel() = default;

std::vector<WhisperResult> WhisperModel::transcribe(const std::vector<float>& samples16k,
                                                    const std::string& language,
                                                    const WhisperDecodingOptions& options,
                                                    int contextFloor)
{
    const int languageToken = config_.languageToken(language);
    if (languageToken < 0)
        throw std::invalid_argument("the model does not know the language \"" + language + "\"");
    const std::size_t second = std::size_t(config_.sampleRate);
    // A second must be whole encoder positions (two mel frames each) for any context to be.
    if (contextFloor < 0 || std::size_t(contextFloor) % second != 0 ||
        (contextFloor > 0 && second % std::size_t(2 * config_.hopLength) != 0))
        throw std::invalid_argument("a context floor of " + std::to_string(contextFloor) +
                                    " samples is not whole seconds of encoder positions");
    WhisperWindowDecoder windows(config_, *decoder_, *tokenizer_);
    std::mt19937_64 random(options.seed);
    std::vector<WhisperResult> results;
    const std::size_t window = std::size_t(config_.windowSamples);
    for (std::size_t start = 0; start < samples16k.size(); start += window) {
        if (options.stop && options.stop()) break;
        const std::size_t end = std::min(samples16k.size(), start + window);
        const std::vector<float> chunk(samples16k.begin() + std::ptrdiff_t(start),
                                       samples16k.begin() + std::ptrdiff_t(end));
        if (!WindowAudibility::audible(chunk, config_.sampleRate)) {
            results.push_back({"", language});
            continue;
        }
        const std::size_t context =
            contextFloor == 0 ? window
                              : std::min(std::max((chunk.size() + second - 1) / second * second,
                                                  std::size_t(contextFloor)),
                                         window);
        const auto encoded = encoder_->encode(frontEnd_->compute(chunk, int(context)), options.stop);
        if (encoded.empty()) break; // stopped
        results.push_back({windows.decode(encoded, languageToken, options, random).text, language});
    }
    return results;
}

std::vector<std::string> WhisperModel::languages() const
{
    std::vector<std::string> codes;
    for (const auto& language : config_.languages)
        codes.push_back(language.first);
    return codes;
}
