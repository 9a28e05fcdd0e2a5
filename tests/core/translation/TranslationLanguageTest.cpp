/*
 * Tests the language and target types: raw values round trip, unknown values give nothing, display
 * names and short codes. It also checks the off target, the menu order, and how language codes in
 * many spellings map through TranslationTarget::from.
 */
#include "core/translation/TranslationTarget.h"

#include <gtest/gtest.h>

TEST(TranslationLanguage, RawValuesRoundTripAndUnknownValuesYieldNothing)
{
    // Every language's raw value parses back to the same language.
    for (TranslationLanguage language : TranslationLanguage::allCases())
        EXPECT_EQ(TranslationLanguage::fromRawValue(language.rawValue()), language);
    for (TranslationTarget target : TranslationTarget::allCases())
        EXPECT_EQ(TranslationTarget::fromRawValue(target.rawValue()), target);
    // German has no case, so its name yields nothing.
    EXPECT_FALSE(TranslationLanguage::fromRawValue(QStringLiteral("German")));
    // The title "Off" is not accepted as a raw value.
    EXPECT_FALSE(TranslationTarget::fromRawValue(QStringLiteral("Off")));
    EXPECT_EQ(TranslationLanguage(TranslationLanguage::chineseSimplified).displayName(),
              QStringLiteral("Chinese (Simplified)"));
    EXPECT_EQ(TranslationLanguage(TranslationLanguage::korean).shortCode(), QStringLiteral("KO"));
}

TEST(TranslationTarget, LanguagesFollowTheirTargets)
{
    // The off target carries no language and shows "OFF" as its short code.
    EXPECT_FALSE(TranslationTarget(TranslationTarget::off).language());
    EXPECT_EQ(TranslationTarget(TranslationTarget::off).shortCode(), QStringLiteral("OFF"));
    for (TranslationLanguage language : TranslationLanguage::allCases()) {
        // Each language target uses the same raw value as its language, so each lookup must
        // succeed.
        const auto target = TranslationTarget::fromRawValue(language.rawValue());
        ASSERT_TRUE(target);
        EXPECT_EQ(target->language(), language);
        EXPECT_EQ(target->title(), language.displayName());
    }
}

TEST(TranslationTarget, MenuListsOffThenLanguagesByTitle)
{
    QStringList titles;
    for (TranslationTarget target : TranslationTarget::menuCases()) titles << target.title();
    // Off comes first, then the languages sorted by title.
    EXPECT_EQ(titles, (QStringList{"Off", "Chinese (Simplified)", "English", "French", "Italian",
                                   "Japanese", "Korean", "Portuguese", "Romanian", "Spanish"}));
}

TEST(TranslationTarget, LanguageCodesMapThroughTheAliasTable)
{
    using L = TranslationLanguage;
    // The cases show that matching ignores case (EN-GB, ita_latn) and accepts two- and
    // three-letter codes, hyphenated regions and underscored scripts. Traditional Chinese, an
    // underscored region such as pt_BR, a leading space, an empty code and German all give
    // nothing.
    const std::pair<const char*, std::optional<TranslationLanguage>> cases[] = {
        {"en", L::english},          {"EN-GB", L::english},      {"eng_Latn", L::english},
        {"rum", L::romanian},        {"ron_Latn", L::romanian},  {"es-419", L::spanish},
        {"ita_latn", L::italian},    {"fre", L::french},         {"pt-BR", L::portuguese},
        {"jap", L::japanese},        {"kor_Hang", L::korean},    {"zh-Hans", L::chineseSimplified},
        {"zh-TW", std::nullopt},     {"zh-Hant", std::nullopt},  {"pt_BR", std::nullopt},
        {" en", std::nullopt},       {"", std::nullopt},         {"de", std::nullopt},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(TranslationTarget::from(QString::fromUtf8(code)), expected) << code;
}
