#pragma once

#include <QString>
#include <optional>

// One transcription: the cleaned text (empty when nothing was said) and the two-letter code of the
// language the engine heard or used, if it reports one.
struct EngineOutput {
    QString text;
    std::optional<QString> detectedLanguage;

    bool operator==(const EngineOutput&) const = default;
};
