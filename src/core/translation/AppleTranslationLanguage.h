#pragma once

#include "core/translation/TranslationLanguage.h"

#include <QString>

#include <optional>

// The system translation service's language identifiers; Romanian has none.
namespace AppleTranslationLanguage {

std::optional<QString> language(TranslationLanguage language);

} // namespace AppleTranslationLanguage
