#pragma once

#include "core/translation/TranslationLanguage.h"

#include <QList>
#include <QString>

#include <optional>

// Decides which language a piece of text is in, for choosing the translation's source.
namespace TranslationLanguageDetector {

// One guess of the language recogniser: a language code and its probability (0...1).
struct Hypothesis {
    QString code;
    double probability;
};

// The recogniser's language, when it is one of ours and it is sure enough of it.
std::optional<TranslationLanguage> detect(const QString& text);
// The rule detect applies to the recogniser's guesses: the most probable one (the first among
// equals), accepted at a probability of 0.4 or more.
std::optional<TranslationLanguage> choose(const QList<Hypothesis>& hypotheses);
// The speech engine's language when it maps, else the detected one, else a fixed fallback
// that differs from the target.
TranslationLanguage resolveSource(const QString& text, const std::optional<QString>& asrLanguage,
                                  TranslationLanguage target);

} // namespace TranslationLanguageDetector
