/*
 * Picks the highest-scoring token at each step until an end or padding token, or a length limit,
 * is reached. It starts the model with no more capacity than the run can use and feeds each chosen
 * token back in. Optionally it forces the first output, and it reports each accepted token through
 * onStep.
 */
#include "inference/marian/MarianGreedySearch.h"

#include <algorithm>

std::vector<int> MarianGreedySearch::generate(MarianNetwork& model,
                                              const std::vector<int>& sourceIds,
                                              const Options& options,
                                              const std::function<void(int, int)>& onStep)
{
    std::vector<int> output;
    // With these limits not even one output fits, so the model is never started.
    if (options.maxNewTokens <= 0 || options.maxLength <= 1) return output;
    // The decoder never holds more than the start token and maxNewTokens outputs.
    model.start(sourceIds, std::min<std::int64_t>(options.maxLength,
                                                  std::int64_t(options.maxNewTokens) + 1));
    int token = options.decoderStartTokenId;
    // The decoder holds the start token plus the output; it stops when that reaches maxLength.
    while (int(output.size()) + 1 < options.maxLength) {
        const std::vector<float>& logits = model.step(token);
        int next = argMax(logits);
        if (options.forcedFirstTokenId && output.empty()) next = *options.forcedFirstTokenId;
        // The end or padding token is neither reported nor appended.
        if (next == options.eosTokenId || next == options.padTokenId) break;
        if (onStep) onStep(int(output.size()), next);
        output.push_back(next);
        if (int(output.size()) >= options.maxNewTokens) break;
        token = next;
    }
    return output;
}

int MarianGreedySearch::argMax(const std::vector<float>& values)
{
    int best = 0;
    // Starts from the lowest finite float, and ties keep the earliest index. If no value is
    // greater, for instance when every value is NaN or negative infinity, index 0 is returned.
    float bestValue = -3.4028235e38f;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] > bestValue) {
            bestValue = values[i];
            best = int(i);
        }
    }
    return best;
}
