#include "inference/whisper/WhisperWindowDecoder.h"

#include "inference/common/Softmax.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <zlib.h>

WhisperWindowDecoder::WhisperWindowDecoder(const WhisperConfig& config, WhisperDecoder& decoder,
                                           const WhisperTokenizer& tokenizer)
    : config_(config), decoder_(decoder), tokenizer_(tokenizer)
{
}

double WhisperWindowDecoder::compressionRatio(const std::string& text)
{
    if (text.empty())
        return 0.0;
    uLongf size = compressBound(uLong(text.size()));
    std::vector<Bytef> compressed(size);
    if (compress2(compressed.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                  uLong(text.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return 0.0;
    return double(text.size()) / double(size);
}

WhisperWindowDecoder::Attempt WhisperWindowDecoder::decode(const std::vector<float>& encoderOutput,
                                                           int languageToken,
                                                           const WhisperDecodingOptions& options,
                                                           std::mt19937_64& random)
{
    const std::vector<int> prompt{config_.startOfTranscript, languageToken, config_.transcribe,
                                  config_.noTimestamps};
    const std::size_t vocab = std::size_t(config_.vocabSize);
    decoder_.start(encoderOutput);
    std::vector<float> promptLogits = decoder_.step(prompt);
    // The no-speech probability is read where the model has seen only the start token.
    std::vector<float> startRow(promptLogits.begin(), promptLogits.begin() + std::ptrdiff_t(vocab));
    Softmax::rows(startRow.data(), 1, std::int64_t(vocab));
    const double noSpeechProb = startRow[std::size_t(config_.noSpeech)];
    const std::vector<float> firstLogits(promptLogits.end() - std::ptrdiff_t(vocab), promptLogits.end());

    const auto repeats = [&](const Attempt& a) { return a.compressionRatio > options.compressionRatioThreshold; };
    const auto better = [&](const Attempt& a, const Attempt& b) {
        return repeats(a) != repeats(b) ? !repeats(a) : a.averageLogProb > b.averageLogProb;
    };
    Attempt attempt;
    int decodes = 0;
    for (int fallback = 0; fallback <= options.temperatureFallbacks; ++fallback) {
        if (fallback > 0 && options.stop && options.stop()) break;
        const float temperature = options.temperature + float(fallback) * options.temperatureIncrement;
        Attempt next = sample(firstLogits, prompt.size(), temperature, options, random);
        ++decodes;
        next.noSpeechProb = noSpeechProb;
        next.silent = noSpeechProb > options.noSpeechThreshold && next.averageLogProb < options.logProbThreshold;
        const bool failed = repeats(next) || next.averageLogProb < options.logProbThreshold ||
                            next.firstTokenLogProb < options.firstTokenLogProbThreshold;
        if (!failed || next.silent) {
            attempt = std::move(next);
            break;
        }
        if (fallback == 0 || better(next, attempt))
            attempt = std::move(next);
    }
    attempt.decodes = decodes;
    if (attempt.silent) {
        attempt.tokens.clear();
        attempt.text.clear();
    }
    return attempt;
}

WhisperWindowDecoder::Attempt WhisperWindowDecoder::sample(const std::vector<float>& firstLogits,
                                                           std::size_t promptLength, float temperature,
                                                           const WhisperDecodingOptions& options,
                                                           std::mt19937_64& random)
{
    decoder_.truncate(int(promptLength));
    const std::size_t limit = std::size_t(std::max(
        0, std::min(options.sampleLength, config_.targetPositions - int(promptLength))));
    Attempt attempt;
    attempt.temperature = temperature;
    std::vector<float> logits = firstLogits;
    std::vector<float> logProbs(logits.size());
    double sum = 0.0;
    const auto suppress = [&](const std::vector<int>& tokens) {
        for (int token : tokens)
            if (token >= 0 && std::size_t(token) < logits.size())
                logits[std::size_t(token)] = -std::numeric_limits<float>::infinity();
    };
    for (std::size_t step = 0; step < limit; ++step) {
        if (options.stop && options.stop()) break;
        suppress(options.suppressTokens);
        if (step == 0 && options.suppressBlank)
            suppress(config_.beginSuppressTokens);
        logProbs = logits;
        Softmax::logRows(logProbs.data(), 1, std::int64_t(logProbs.size()));
        int token;
        if (temperature <= 0.0f) {
            token = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        } else {
            // Sample among the k most likely tokens at this temperature.
            const std::size_t k = std::size_t(std::clamp<int>(options.topK, 1, int(logits.size())));
            std::vector<int> order(logits.size());
            std::iota(order.begin(), order.end(), 0);
            std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(k), order.end(),
                              [&](int a, int b) { return logits[std::size_t(a)] > logits[std::size_t(b)]; });
            std::vector<double> weights(k);
            for (std::size_t i = 0; i < k; ++i)
                weights[i] = std::exp(double(logits[std::size_t(order[i])] - logits[std::size_t(order[0])]) / temperature);
            std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
            token = order[pick(random)];
        }
        const double logProb = logProbs[std::size_t(token)];
        sum += logProb;
        if (step == 0)
            attempt.firstTokenLogProb = logProb;
        if (token == config_.endOfText)
            break;
        attempt.tokens.push_back(token);
        if (step + 1 < limit)
            logits = decoder_.step({token});
    }
    attempt.averageLogProb = sum / double(attempt.tokens.size() + 1);
    attempt.text = tokenizer_.decode(attempt.tokens);
    attempt.compressionRatio = compressionRatio(attempt.text);
    return attempt;
}
