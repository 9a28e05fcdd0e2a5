#pragma once

#include "inference/marian/MarianNetwork.h"

#include <functional>
#include <optional>
#include <vector>

// Greedy decoding: the arg-max token at each step, with an optional forced first token.
namespace MarianGreedySearch {

struct Options {
    int decoderStartTokenId = 0;
    int eosTokenId = 0;
    int padTokenId = 0;
    std::optional<int> forcedFirstTokenId;
    int maxNewTokens = 128;
    // The decoder sequence, start token included, never grows beyond this.
    int maxLength = 512;
};

// The generated ids, without the start token and without the final eos or pad.
// onStep(k, token) is called for each kept token, k being the number output before it.
std::vector<int> generate(MarianNetwork& model, const std::vector<int>& sourceIds,
                          const Options& options,
                          const std::function<void(int, int)>& onStep = {});

// Index of the largest value; the lowest index wins ties; 0 for an empty list.
int argMax(const std::vector<float>& values);

} // namespace MarianGreedySearch
