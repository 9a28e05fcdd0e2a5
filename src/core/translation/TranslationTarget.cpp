/*
 * Describes the translation target setting, which is either off or a language. Each language case
 * sits one place after the TranslationLanguage case of the same name, so language() is a
 * subtraction, and the names and codes come from TranslationLanguage. The alias table maps the
 * free-form codes that other components report onto TranslationLanguage, with the first exact
 * match winning.
 */
#include "core/translation/TranslationTarget.h"

#include <QCollator>

#include <algorithm>

namespace {

struct Alias {
    TranslationLanguage::Case language;
    std::initializer_list<const char*> codes;
};

// Codes are listed in lower case because the input is lower-cased before the comparison; an
// underscore form such as "en_us" matches none of them.
const Alias aliases[] = {
    {TranslationLanguage::english, {"en", "eng", "english", "en-us", "en-gb", "eng_latn"}},
    {TranslationLanguage::romanian, {"ro", "ron", "rum", "romanian", "ro-ro", "ron_latn"}},
    {TranslationLanguage::spanish, {"es", "spa", "spanish", "es-es", "es-419", "spa_latn"}},
    {TranslationLanguage::italian, {"it", "ita", "italian", "it-it", "ita_latn"}},
    {TranslationLanguage::french, {"fr", "fra", "fre", "french", "fr-fr", "fra_latn"}},
    {TranslationLanguage::portuguese,
     {"pt", "por", "portuguese", "pt-br", "pt-pt", "por_latn"}},
    {TranslationLanguage::japanese, {"ja", "jpn", "jap", "japanese", "ja-jp", "jpn_jpan"}},
    {TranslationLanguage::korean, {"ko", "kor", "korean", "ko-kr", "kor_hang"}},
    {TranslationLanguage::chineseSimplified,
     {"zh", "zho", "chi", "chinese", "zh-cn", "zh-hans", "zho_hans"}},
};

} // namespace

const std::array<TranslationTarget, 10>& TranslationTarget::allCases()
{
    static const std::array<TranslationTarget, 10> cases{
        off, english, romanian, spanish, italian, french, portuguese, japanese, korean,
        chineseSimplified};
    return cases;
}

std::optional<TranslationTarget> TranslationTarget::fromRawValue(const QString& raw)
{
    for (TranslationTarget target : allCases()) {
        if (target.rawValue() == raw) return target;
    }
    return std::nullopt;
}

QList<TranslationTarget> TranslationTarget::menuCases()
{
    // Starts one past off, so only the nine languages are sorted.
    QList<TranslationTarget> languages(allCases().begin() + 1, allCases().end());
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The comparison uses QCollator's default locale, so the menu order can differ between
    // locales; the stable sort keeps declaration order for titles that compare equal.
    std::stable_sort(languages.begin(), languages.end(),
                     [&](TranslationTarget a, TranslationTarget b) {
                         return collator.compare(a.title(), b.title()) < 0;
                     });
    // Off is added after sorting so it stays first whatever its title would sort as.
    languages.prepend(off);
    return languages;
}

std::optional<TranslationLanguage> TranslationTarget::from(const QString& languageCode)
{
    // Lower-casing only: "PT-BR" finds "pt-br" and gives Portuguese, while " en" with a space, or
    // "zh-tw", finds nothing.
    const QByteArray code = languageCode.toLower().toUtf8();
    for (const Alias& alias : aliases) {
        for (const char* candidate : alias.codes) {
            // The bytes are compared with each C string, and the first listed match decides.
            if (code == candidate) return TranslationLanguage(alias.language);
        }
    }
    return std::nullopt;
}

std::optional<TranslationLanguage> TranslationTarget::language() const
{
    // For example, spanish has the value 3 here and maps to case 2, which is spanish in
    // TranslationLanguage.
    if (value_ == off) return std::nullopt;
    // The language cases follow off in the same order.
    return TranslationLanguage(static_cast<TranslationLanguage::Case>(value_ - 1));
}

QString TranslationTarget::rawValue() const
{
    const auto lang = language();
    // Off stores as "off", which no language's raw value equals, so fromRawValue reads every
    // stored value back unambiguously.
    return lang ? lang->rawValue() : QStringLiteral("off");
}

QString TranslationTarget::title() const
{
    const auto lang = language();
    return lang ? lang->displayName() : QStringLiteral("Off");
}

QString TranslationTarget::shortCode() const
{
    const auto lang = language();
    return lang ? lang->shortCode() : QStringLiteral("OFF");
}
