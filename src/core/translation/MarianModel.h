#pragma once

#include "core/translation/MarianTokenizer.h"
#include "inference/marian/MarianNetwork.h"

#include <QString>

#include <memory>

// One loaded translation direction: its tokenizer and its encoder-decoder network.
struct MarianModel {
    MarianTokenizer tokenizer;
    std::unique_ptr<MarianNetwork> network;

    const MarianConfig& config() const { return tokenizer.config(); }
    int maxLength() const { return tokenizer.config().maxLength; }

    // Loads a direction folder. Throws TranslationError: tokenizerMissing, modelNotInstalled
    // when a network file is missing, modelLoadFailed naming the file for anything unusable.
    static std::unique_ptr<MarianModel> load(const QString& directory);
};
