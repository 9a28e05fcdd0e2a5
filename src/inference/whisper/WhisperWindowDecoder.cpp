/*
 * Turns one encoded window into tokens and text by greedy or top-k sampling, with optional
 * timestamp rules and temperature fallback. Each attempt is judged by compression ratio, average
 * and first-token log probability, and the no-speech probability. decode starts the shared
 * WhisperDecoder on the window and runs the prompt once, then calls sample for each temperature.
 * Each sample truncates the decoder back to the prompt and steps one token at a time. passes holds
 * the acceptance rule, which callers also use, and phrases splits timestamped tokens into timed
 * text.
 */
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

// The ratio is text bytes over zlib-compressed bytes, so highly repetitive text scores high. Empty
// text or a compression failure returns 0, which never exceeds a positive threshold.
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
    // The prompt is the start token, the language, transcribe, and noTimestamps only when
    // timestamps are off.
    std::vector<int> prompt{config_.startOfTranscript, languageToken, config_.transcribe};
    if (!options.timestamps) prompt.push_back(config_.noTimestamps);
    const std::size_t vocab = std::size_t(config_.vocabSize);
    decoder_.start(encoderOutput);
    // step returns one vocabulary-sized row per prompt token. The first row feeds the no-speech
    // probability, and the last row holds the logits of the first generated token.
    std::vector<float> promptLogits = decoder_.step(prompt);
    // The no-speech probability is read where the model has seen only the start token.
    std::vector<float> startRow(promptLogits.begin(), promptLogits.begin() + std::ptrdiff_t(vocab));
    Softmax::rows(startRow.data(), 1, std::int64_t(vocab));
    const double noSpeechProb = startRow[std::size_t(config_.noSpeech)];
    const std::vector<float> firstLogits(promptLogits.end() - std::ptrdiff_t(vocab), promptLogits.end());

    // better prefers an attempt that does not repeat, then the one with the higher average log
    // probability.
    const auto repeats = [&](const Attempt& a) { return a.compressionRatio > options.compressionRatioThreshold; };
    const auto better = [&](const Attempt& a, const Attempt& b) {
        return repeats(a) != repeats(b) ? !repeats(a) : a.averageLogProb > b.averageLogProb;
    };
    Attempt attempt;
    int decodes = 0;
    for (int fallback = 0; fallback <= options.temperatureFallbacks; ++fallback) {
        // Stop is checked only before a retry, so the first attempt always runs.
        if (fallback > 0 && options.stop && options.stop()) break;
        // Example: with temperature 0 and increment 0.2, the third attempt samples at 0.4.
        const float temperature = options.temperature + float(fallback) * options.temperatureIncrement;
        Attempt next = sample(firstLogits, prompt.size(), temperature, options, random);
        ++decodes;
        next.noSpeechProb = noSpeechProb;
        // Silence needs both a likely no-speech token and a low average log probability. A silent
        // attempt is accepted at once and stops the fallbacks.
        next.silent = noSpeechProb > options.noSpeechThreshold && next.averageLogProb < options.logProbThreshold;
        if (passes(next, options) || next.silent) {
            attempt = std::move(next);
            break;
        }
        // Failing attempts are kept only if better, so the result after all fallbacks is the best
        // failure, not the last one.
        if (fallback == 0 || better(next, attempt))
            attempt = std::move(next);
    }
    attempt.decodes = decodes;
    // A silent attempt keeps its statistics but loses its tokens and text.
    if (attempt.silent) {
        attempt.tokens.clear();
        attempt.text.clear();
    }
    return attempt;
}

bool WhisperWindowDecoder::passes(const Attempt& attempt, const WhisperDecodingOptions& options) const
{
    return attempt.compressionRatio <= options.compressionRatioThreshold &&
           attempt.averageLogProb >= options.logProbThreshold &&
           attempt.firstTokenLogProb >= options.firstTokenLogProbThreshold;
}

// Ids from timestampBegin() up are times. The rules keep times paired around text, never going
// backward, and force the first phrase to start within a second.
void WhisperWindowDecoder::applyTimestampRules(std::vector<float>& logits, const std::vector<int>& generated) const
{
    constexpr float never = -std::numeric_limits<float>::infinity();
    const std::size_t begin = std::size_t(timestampBegin());
    const auto isTime = [&](int token) { return token >= int(begin); };
    const auto suppressText = [&] { std::fill(logits.begin(), logits.begin() + std::ptrdiff_t(begin), never); };
    logits[std::size_t(config_.noTimestamps)] = never;
    const std::size_t n = generated.size();
    const bool lastWasTime = n >= 1 && isTime(generated[n - 1]);
    // With fewer than two tokens, the token before the last counts as a time, so a lone opening
    // time is treated as a closed pair and text must follow.
    const bool penultimateWasTime = n < 2 || isTime(generated[n - 2]);
    if (lastWasTime) {
        if (penultimateWasTime) // a pair closed: text (or the end) comes next
            std::fill(logits.begin() + std::ptrdiff_t(begin), logits.end(), never);
        else // text ended on a time: another time or the end, no more text
            std::fill(logits.begin(), logits.begin() + config_.endOfText, never);
    }
    const auto lastTime = std::find_if(generated.rbegin(), generated.rend(), isTime);
    if (lastTime != generated.rend()) {
        // Never back in time; a phrase that just ended may start the next at the same time.
        const std::size_t earliest = std::size_t(*lastTime) + (lastWasTime && !penultimateWasTime ? 0 : 1);
        std::fill(logits.begin() + std::ptrdiff_t(begin),
                  logits.begin() + std::ptrdiff_t(std::min(earliest, logits.size())), never);
    }
    if (n == 0) {
        // The first phrase starts within a second of the window's start.
        suppressText();
        // 50 steps of 0.02 s bound the first time to the range 0 to 1.0 s.
        const std::size_t latest = begin + 50 + 1;
        if (latest < logits.size()) std::fill(logits.begin() + std::ptrdiff_t(latest), logits.end(), never);
    }
    // Where a time is likelier than any one word, a time it is.
    std::vector<float> logProbs = logits;
    Softmax::logRows(logProbs.data(), 1, std::int64_t(logProbs.size()));
    const float bestText = *std::max_element(logProbs.begin(), logProbs.begin() + std::ptrdiff_t(begin));
    const float peak = *std::max_element(logProbs.begin() + std::ptrdiff_t(begin), logProbs.end());
    // If every time is already blocked there is nothing to compare, and text stays allowed.
    if (peak == never) return;
    double sum = 0.0;
    // Log-sum-exp over the times, shifted by the peak so the exponentials cannot overflow, gives
    // the total time probability that is compared with the best single text token.
    for (auto it = logProbs.begin() + std::ptrdiff_t(begin); it != logProbs.end(); ++it) sum += std::exp(double(*it - peak));
    if (double(peak) + std::log(sum) > double(bestText)) suppressText();
}

std::vector<WhisperWindowDecoder::Phrase> WhisperWindowDecoder::phrases(const std::vector<int>& tokens,
                                                                         double windowSeconds) const
{
    const int begin = timestampBegin();
    std::vector<Phrase> found;
    // Text without a time before it starts where the last phrase ended (or the window starts).
    double start = 0.0;
    std::vector<int> text;
    const auto close = [&](double end) {
        if (!text.empty()) found.push_back({start, end, tokenizer_.decode(text)});
        text.clear();
        start = end;
    };
    for (int token : tokens) {
        // Ids below the first time are gathered as text; decode later drops any special ones among
        // them.
        if (token < begin) {
            text.push_back(token);
            continue;
        }
        // Each time step is 0.02 s, so the id timestampBegin() + 150 stands for 3.0 s.
        const double time = double(token - begin) * 0.02;
        // A time after no text only moves the start, so an opening time, or the second of a pair,
        // starts the next phrase.
        if (text.empty())
            start = time;
        else
            close(time);
    }
    // Trailing text with no closing time ends at the window length, and empty text adds no phrase.
    close(windowSeconds);
    return found;
}

WhisperWindowDecoder::Attempt WhisperWindowDecoder::sample(const std::vector<float>& firstLogits,
                                                           std::size_t promptLength, float temperature,
                                                           const WhisperDecodingOptions& options,
                                                           std::mt19937_64& random)
{
    // Rewinding to the prompt lets every fallback reuse the prompt's cached decoder state from
    // decode.
    decoder_.truncate(int(promptLength));
    // For example, with 448 target positions and a 4-token prompt, at most 444 steps run; the
    // limit never goes below zero.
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
        if (options.timestamps) applyTimestampRules(logits, attempt.tokens);
        logProbs = logits;
        // Log probabilities come from the untempered, suppressed logits, so scores compare across
        // temperatures.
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
        // The end token counts toward the sum but is not kept among the tokens.
        if (token == config_.endOfText)
            break;
        attempt.tokens.push_back(token);
        // The last allowed step skips the decoder call, because its logits would not be used.
        if (step + 1 < limit)
            logits = decoder_.step({token});
    }
    // The divisor adds one for the end token. If only the end token was drawn, the average is that
    // token's log probability.
    attempt.averageLogProb = sum / double(attempt.tokens.size() + 1);
    attempt.text = tokenizer_.decode(attempt.tokens);
    attempt.compressionRatio = compressionRatio(attempt.text);
    return attempt;
}
