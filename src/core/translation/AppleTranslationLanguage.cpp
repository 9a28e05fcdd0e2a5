/*
 * Gives the ISO code of a language the system service supports, and nothing otherwise.
 */
#include "core/translation/AppleTranslationLanguage.h"

std::optional<QString> AppleTranslationLanguage::language(TranslationLanguage language)
{
    if (!language.isAppleTranslationSupported()) return std::nullopt;
    return language.isoCode();
}
