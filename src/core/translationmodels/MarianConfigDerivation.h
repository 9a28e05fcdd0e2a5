#pragma once

#include "core/translation/MarianConfig.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Upstream repositories carry no "marian-config.json": it is derived at install from their
// config.json and vocab.json, plus what a catalog entry says about the direction's language
// tokens, which no upstream file states.
namespace MarianConfigDerivation {

// A language token of the direction: a multi-target model's ">>por<<", looked up in vocab.json,
// or an M2M100 "__en__", which follows the entries of vocab.json at the given position.
struct LanguageToken {
    QString token;
    std::optional<int> afterVocabulary;

    // {"token": "...", "afterVocabulary": N}; nothing for a missing or null value.
    static std::optional<LanguageToken> fromJson(const QJsonValue& value);

    bool operator==(const LanguageToken&) const = default;
};

struct Facts {
    // Put before the source pieces.
    std::optional<LanguageToken> sourcePrefix;
    // The token generation must start with.
    std::optional<LanguageToken> forcedFirst;

    bool operator==(const Facts&) const = default;
};

// Throws TranslationError (modelLoadFailed) naming the file and key that is missing or wrong.
MarianConfig derive(const QJsonObject& upstreamConfig, const QJsonObject& vocabulary,
                    const Facts& facts);
// Reads folder/config.json and folder/vocab.json and writes folder/marian-config.json.
void writeInto(const QString& folder, const Facts& facts);

} // namespace MarianConfigDerivation
