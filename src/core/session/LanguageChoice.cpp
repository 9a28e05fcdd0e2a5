/*
 * Keeps a table row for each language, indexed by the enum, holding its raw value, titles, Whisper
 * code and accepted ISO codes. The accessors read the row and return Latin-1 strings. fromRawValue
 * matches persisted strings exactly, while from matches language codes after lowering the input.
 * Apple Speech support is true whenever AppleSpeechLanguage::localeIdentifier returns a value.
 */
#include "core/session/LanguageChoice.h"

#include "core/session/AppleSpeechLanguage.h"

#include <array>
#include <initializer_list>

namespace {

struct LanguageInfo {
    const char* rawValue;
    const char* title;
    const char* menuTitle;
    const char* whisperCode;
    // Lowercase two- and three-letter codes that from accepts. French, for example, takes "fr",
    // "fra" and "fre".
    std::initializer_list<const char*> codes;
};

// Indexed by LanguageChoice::Value.
const std::array<LanguageInfo, 9> languages{{
    {"english", "English", "English", "en", {"en", "eng"}},
    {"romanian", "Romanian", "Romanian", "ro", {"ro", "ron", "rum"}},
    {"spanish", "Spanish", "Spanish", "es", {"es", "spa"}},
    {"italian", "Italian", "Italian", "it", {"it", "ita"}},
    {"french", "French", "French", "fr", {"fr", "fra", "fre"}},
    {"portuguese", "Portuguese", "Portuguese", "pt", {"pt", "por"}},
    {"japanese", "Japanese", "Japanese", "ja", {"ja", "jpn"}},
    {"korean", "Korean", "Korean", "ko", {"ko", "kor"}},
    {"chineseSimplified", "Chinese (Simplified)", "Chinese", "zh", {"zh", "zho", "chi", "cmn"}},
}};

const LanguageInfo& info(LanguageChoice language)
{
    // The rows must follow the enum order from english to chineseSimplified, or every accessor
    // reads the wrong language.
    return languages[static_cast<size_t>(static_cast<LanguageChoice::Value>(language))];
}

} // namespace

const QList<LanguageChoice>& LanguageChoice::allCases()
{
    static const QList<LanguageChoice> cases{english, romanian, spanish, italian, french,
                                             portuguese, japanese, korean, chineseSimplified};
    return cases;
}

std::optional<LanguageChoice> LanguageChoice::fromRawValue(const QString& rawValue)
{
    for (LanguageChoice language : allCases()) {
        if (language.rawValue() == rawValue) return language;
    }
    return std::nullopt;
}

std::optional<LanguageChoice> LanguageChoice::from(const QString& code)
{
    // Only the input is lowered, so the table codes must stay lowercase. "EN" matches english, but
    // "en-US" matches nothing, because the whole string is compared.
    const QString lowered = code.toLower();
    for (LanguageChoice language : allCases()) {
        for (const char* accepted : info(language).codes) {
            if (lowered == QLatin1String(accepted)) return language;
        }
    }
    return std::nullopt;
}

QString LanguageChoice::rawValue() const
{
    return QString::fromLatin1(info(*this).rawValue);
}

QString LanguageChoice::title() const
{
    return QString::fromLatin1(info(*this).title);
}

QString LanguageChoice::menuTitle() const
{
    return QString::fromLatin1(info(*this).menuTitle);
}

QString LanguageChoice::whisperCode() const
{
    return QString::fromLatin1(info(*this).whisperCode);
}

QString LanguageChoice::shortCode() const
{
    // The Whisper code in upper case, such as "ZH" for chineseSimplified.
    return whisperCode().toUpper();
}

bool LanguageChoice::isAppleSpeechSupported() const
{
    return AppleSpeechLanguage::localeIdentifier(*this).has_value();
}
