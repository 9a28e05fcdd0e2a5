#pragma once

#include "core/session/LanguageChoice.h"

#include <QString>
#include <optional>

// The locales the system speech analyser uses for each language.
namespace AppleSpeechLanguage {

inline constexpr const char* englishLocaleIdentifier = "en-US";

// None for a language the analyser cannot serve (Romanian).
std::optional<QString> localeIdentifier(LanguageChoice language);
// True when the locale's language subtag is "en"; a locale without one is not English.
bool isEnglish(const QString& localeIdentifier);

} // namespace AppleSpeechLanguage
