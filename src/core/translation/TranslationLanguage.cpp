/*
 * Maps each TranslationLanguage case onto its stored name, display name and ISO code through one
 * table that is indexed directly by the case value.
 */
#include "core/translation/TranslationLanguage.h"

namespace {

// Plain C strings, so the table can be constexpr; each accessor converts its field to a QString on
// every call.
struct LanguageInfo {
    const char* raw;
    const char* displayName;
    const char* isoCode;
};

// Indexed by TranslationLanguage::Case.
constexpr std::array<LanguageInfo, 9> infos{{
    {"english", "English", "en"},
    {"romanian", "Romanian", "ro"},
    {"spanish", "Spanish", "es"},
    {"italian", "Italian", "it"},
    {"french", "French", "fr"},
    {"portuguese", "Portuguese", "pt"},
    {"japanese", "Japanese", "ja"},
    {"korean", "Korean", "ko"},
    {"chineseSimplified", "Chinese (Simplified)", "zh"},
}};

} // namespace

const std::array<TranslationLanguage, 9>& TranslationLanguage::allCases()
{
    static const std::array<TranslationLanguage, 9> cases{
        english, romanian, spanish, italian, french, portuguese, japanese, korean,
        chineseSimplified};
    return cases;
}

// Compares exactly and case-sensitively against the nine raw values, so "English" finds nothing
// and yields nullopt.
std::optional<TranslationLanguage> TranslationLanguage::fromRawValue(const QString& raw)
{
    for (TranslationLanguage language : allCases()) {
        if (language.rawValue() == raw) return language;
    }
    return std::nullopt;
}

QString TranslationLanguage::rawValue() const
{
    // value_ is used as the index, so the table rows must stay in the enumeration's order.
    return QString::fromLatin1(infos[value_].raw);
}

QString TranslationLanguage::displayName() const
{
    return QString::fromLatin1(infos[value_].displayName);
}

QString TranslationLanguage::isoCode() const
{
    return QString::fromLatin1(infos[value_].isoCode);
}

// An upper-cased ISO code, for example "zh" becomes "ZH".
QString TranslationLanguage::shortCode() const
{
    return isoCode().toUpper();
}
