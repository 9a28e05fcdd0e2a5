/*
 * Builds greedy decoding options from a model folder's marian-config.json. The token ids and
 * max_length must be present, while forced_first_token_id is set only when the file has it.
 */
#pragma once

#include "inference/marian/MarianGreedySearch.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

// The greedy settings a model folder's marian-config.json gives, with room for 128 new tokens.
inline MarianGreedySearch::Options greedyOptionsOf(const std::string& folder)
{
    std::ifstream in(folder + "/marian-config.json");
    const nlohmann::json config = nlohmann::json::parse(in);
    MarianGreedySearch::Options options;
    options.decoderStartTokenId = config["decoder_start_token_id"];
    options.eosTokenId = config["eos_token_id"];
    options.padTokenId = config["pad_token_id"];
    if (config.contains("forced_first_token_id"))
        options.forcedFirstTokenId = config["forced_first_token_id"].get<int>();
    // The cap on new tokens is fixed at 128, whatever the config says.
    options.maxNewTokens = 128;
    options.maxLength = config["max_length"];
    return options;
}
