/*
 * Maps each MarianDirection case to its folder name and language pair through a table indexed by
 * the case, and chooses which models a language pair needs. forPair finds a single model: from
 * English it searches the cases for a matching target; into English it sends the five Romance
 * languages to roaToEn and Japanese, Korean and Chinese to their own case. requiredDirections
 * builds on forPair and chains two models through English when neither side is English.
 */
#include "core/translation/MarianDirection.h"

namespace {

// One row of the table: the raw value, which also names the model's folder, and the languages the
// model reads and writes.
struct DirectionInfo {
    const char* raw;
    TranslationLanguage::Case source;
    TranslationLanguage::Case target;
};

using L = TranslationLanguage;

// Indexed by MarianDirection::Case.
constexpr std::array<DirectionInfo, 12> infos{{
    {"en-ro", L::english, L::romanian},
    {"roa-en", L::romanian, L::english},
    {"en-es", L::english, L::spanish},
    {"en-it", L::english, L::italian},
    {"en-fr", L::english, L::french},
    {"en-pt", L::english, L::portuguese},
    {"en-ja", L::english, L::japanese},
    {"ja-en", L::japanese, L::english},
    {"en-ko", L::english, L::korean},
    {"ko-en", L::korean, L::english},
    {"en-zh", L::english, L::chineseSimplified},
    {"zh-en", L::chineseSimplified, L::english},
}};

// The sources that forPair sends to the shared roaToEn model; a Romance language missing from this
// list cannot be translated into English.
bool isRomance(TranslationLanguage language)
{
    switch (language) {
    case L::romanian:
    case L::spanish:
    case L::italian:
    case L::french:
    case L::portuguese:
        return true;
    default:
        return false;
    }
}

} // namespace

const std::array<MarianDirection, 12>& MarianDirection::allCases()
{
    static const std::array<MarianDirection, 12> cases{
        enToRo, roaToEn, enToEs, enToIt, enToFr, enToPt, enToJa, jaToEn, enToKo, koToEn,
        enToZh, zhToEn};
    return cases;
}

std::optional<MarianDirection> MarianDirection::fromRawValue(const QString& raw)
{
    for (MarianDirection direction : allCases()) {
        if (direction.rawValue() == raw) return direction;
    }
    return std::nullopt;
}

std::optional<MarianDirection> MarianDirection::forPair(TranslationLanguage source,
                                                        TranslationLanguage target)
{
    // Each target occurs at most once among the English-source rows, so the first match is the
    // only one; English to English finds none.
    if (source == L::english) {
        for (MarianDirection direction : allCases()) {
            if (direction.source() == L::english && direction.target() == target)
                return direction;
        }
        return std::nullopt;
    }
    if (target != L::english) return std::nullopt;
    // Every Romance source shares roaToEn, so French to English gives roaToEn even though its
    // nominal source is Romanian.
    if (isRomance(source)) return roaToEn;
    switch (source) {
    case L::japanese:
        return jaToEn;
    case L::korean:
        return koToEn;
    case L::chineseSimplified:
        return zhToEn;
    default:
        return std::nullopt;
    }
}

QList<MarianDirection> MarianDirection::requiredDirections(TranslationLanguage source,
                                                           TranslationLanguage target)
{
    if (source == target) return {};
    if (const auto direct = forPair(source, target)) return {*direct};
    // When one side is English and forPair found nothing, a pivot through English cannot help.
    if (source == L::english || target == L::english) return {};
    // Example: Spanish to Italian has no direct model, so first is roaToEn and second is enToIt,
    // giving [roaToEn, enToIt].
    const auto first = forPair(source, L::english);
    const auto second = forPair(L::english, target);
    if (!first || !second) return {};
    return {*first, *second};
}

QString MarianDirection::rawValue() const
{
    // value_ indexes infos directly, so the table must keep the enum's order and length.
    return QString::fromLatin1(infos[value_].raw);
}

TranslationLanguage MarianDirection::source() const
{
    return infos[value_].source;
}

TranslationLanguage MarianDirection::target() const
{
    return infos[value_].target;
}
