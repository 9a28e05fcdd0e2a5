#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The application's settings of one model folder, "marian-config.json" (keys in snake case).
struct MarianConfig {
    int maxLength = 0;
    int eosTokenId = 0;
    int padTokenId = 0;
    int decoderStartTokenId = 0;
    int vocabSize = 0;
    int dModel = 0;
    // M2M100: the source-language token put before the source pieces.
    std::optional<int> sourcePrefixTokenId;
    // M2M100: the target-language token generation must start with.
    std::optional<int> forcedFirstTokenId;

    // Throws TranslationError (modelLoadFailed) naming the file and the problem when it cannot
    // be read, is not JSON, or lacks a required integer.
    static MarianConfig load(const QString& path);
    static MarianConfig fromJson(const QJsonObject& object, const QString& path);
    QJsonObject toJson() const;

    bool operator==(const MarianConfig&) const = default;
};
