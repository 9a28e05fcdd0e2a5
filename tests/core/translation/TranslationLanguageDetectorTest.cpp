/*
 * Tests the language detector on plain sentences and on its rule for choosing among scored
 * hypotheses. It also tests resolveSource, which takes the speech engine's language code first,
 * then detection, then a fallback.
 */
#include "core/translation/TranslationLanguageDetector.h"

#include <gtest/gtest.h>

using L = TranslationLanguage;
namespace Detector = TranslationLanguageDetector;

TEST(TranslationLanguageDetector, RecognisesTheLanguagesOfRealText)
{
    EXPECT_EQ(Detector::detect(QStringLiteral(
                  "The weather was lovely this morning, so we walked along the river to town.")),
              L::english);
    EXPECT_EQ(Detector::detect(QStringLiteral(
                  "Ayer fuimos al mercado y compramos muchas frutas y verduras frescas.")),
              L::spanish);
    EXPECT_EQ(Detector::detect(QStringLiteral(
                  "Ieri am mers la piață și am cumpărat multe fructe și legume proaspete.")),
              L::romanian);
    EXPECT_EQ(Detector::detect(QStringLiteral("今日はとても良い天気なので、公園を散歩しました。")),
              L::japanese);
    // German is recognised but is not a translation language.
    EXPECT_FALSE(Detector::detect(QStringLiteral(
        "Gestern sind wir in die Stadt gefahren und haben viele Bücher gekauft.")));
    // Text that is only whitespace yields no language.
    EXPECT_FALSE(Detector::detect(QStringLiteral(" \n\t ")));
}

TEST(TranslationLanguageDetector, AcceptsTheBestHypothesisFromPointFour)
{
    // 0.39 is rejected and 0.4 accepted, so the threshold is inclusive.
    EXPECT_FALSE(Detector::choose({{"en", 0.39}}));
    EXPECT_EQ(Detector::choose({{"en", 0.4}}), L::english);
    // The most probable wins, the first one among equals.
    EXPECT_EQ(Detector::choose({{"fr", 0.3}, {"es", 0.5}, {"it", 0.2}}), L::spanish);
    // Korean wins the tie because it is listed first.
    EXPECT_EQ(Detector::choose({{"ko", 0.45}, {"ja", 0.45}}), L::korean);
    // The best hypothesis is German, which is not a translation language, so nothing is returned;
    // English's 0.1 is below the threshold anyway.
    EXPECT_FALSE(Detector::choose({{"de", 0.9}, {"en", 0.1}}));
    EXPECT_FALSE(Detector::choose({}));
}

TEST(TranslationLanguageDetector, ResolveSourcePrefersTheSpeechEnginesLanguage)
{
    const QString english =
        QStringLiteral("The weather was lovely this morning, so we walked along the river.");
    // A mapped engine code beats detection even when the text is clearly English.
    EXPECT_EQ(Detector::resolveSource(english, QStringLiteral("ja"), L::french), L::japanese);
    // An unmapped engine code falls through to detection.
    EXPECT_EQ(Detector::resolveSource(english, QStringLiteral("de"), L::french), L::english);
    EXPECT_EQ(Detector::resolveSource(english, std::nullopt, L::french), L::english);
    // Nothing usable: a fallback that differs from the target.
    EXPECT_EQ(Detector::resolveSource(QStringLiteral("   "), std::nullopt, L::english), L::romanian);
    EXPECT_EQ(Detector::resolveSource(QStringLiteral("   "), QStringLiteral("xx"), L::french),
              L::english);
}
