/*
 * Tests how a translation engine is chosen. It checks how a stored choice resolves against the
 * system service's availability, how each language pair is routed, and how Marian plans directions
 * through English. It also checks error descriptions and that TranslationRouter sends each call to
 * one engine, with no fallback when that engine fails.
 */
#include "core/translation/AppleTranslationAvailability.h"
#include "core/translation/AppleTranslationLanguage.h"
#include "core/translation/MarianDirection.h"
#include "core/translation/TranslationError.h"
#include "core/translation/TranslationRouter.h"
#include "core/translation/TranslationRouting.h"

#include "support/BlockingWait.h"
#include <gtest/gtest.h>

using L = TranslationLanguage;
using D = MarianDirection;

TEST(TranslationEngineID, StoredChoiceFallsBackToTheLocalModels)
{
    // No stored choice, an unknown choice such as "deepl", or Apple while unavailable all resolve
    // to the local models.
    EXPECT_EQ(TranslationEngineID::resolve(std::nullopt, true), TranslationEngineID::marian);
    EXPECT_EQ(TranslationEngineID::resolve(QStringLiteral("deepl"), true),
              TranslationEngineID::marian);
    EXPECT_EQ(TranslationEngineID::resolve(QStringLiteral("apple"), false),
              TranslationEngineID::marian);
    EXPECT_EQ(TranslationEngineID::resolve(QStringLiteral("apple"), true),
              TranslationEngineID::apple);
    // Linux has no system translation service.
    EXPECT_FALSE(AppleTranslationAvailability::isSupported());
    // Without the flag, resolve uses the platform's own availability, which is false here.
    EXPECT_EQ(TranslationEngineID::resolve(QStringLiteral("apple")), TranslationEngineID::marian);
    EXPECT_EQ(TranslationEngineID::selectable(), QList<TranslationEngineID>{TranslationEngineID::marian});
    // The override forces availability on; resetting it to nullopt afterwards gives later tests
    // the real platform value again.
    AppleTranslationAvailability::overrideForTesting(true);
    EXPECT_EQ(TranslationEngineID::resolve(QStringLiteral("apple")), TranslationEngineID::apple);
    AppleTranslationAvailability::overrideForTesting(std::nullopt);
}

TEST(TranslationRouting, RomanianAndUnavailableServiceGoToTheLocalModels)
{
    const auto apple = TranslationEngineID::apple;
    // Romanian on either side goes to Marian even when Apple is chosen and available, because
    // Apple has no Romanian (see below).
    EXPECT_EQ(TranslationRouting::engine(L::english, L::romanian, apple, true),
              TranslationEngineID::marian);
    EXPECT_EQ(TranslationRouting::engine(L::romanian, L::english, apple, true),
              TranslationEngineID::marian);
    EXPECT_EQ(TranslationRouting::engine(L::english, L::japanese, apple, false),
              TranslationEngineID::marian);
    // Only Apple chosen, available, and a pair it supports goes to Apple.
    EXPECT_EQ(TranslationRouting::engine(L::english, L::japanese, apple, true), apple);
    EXPECT_EQ(TranslationRouting::engine(L::english, L::japanese, TranslationEngineID::marian, true),
              TranslationEngineID::marian);
    EXPECT_FALSE(AppleTranslationLanguage::language(L::romanian));
    EXPECT_EQ(AppleTranslationLanguage::language(L::chineseSimplified), QStringLiteral("zh"));
}

TEST(MarianDirection, RequiredDirectionsGoThroughEnglishWhenNeeded)
{
    // The same language needs no step; a pair with English on one side uses one direct model;
    // other pairs pivot through English in two steps. Spanish, Romanian, Italian, Portuguese and
    // French all use the shared roa-en model into English.
    const std::tuple<L, L, QList<MarianDirection>> cases[] = {
        {L::english, L::english, {}},
        {L::romanian, L::english, {D::roaToEn}},
        {L::english, L::chineseSimplified, {D::enToZh}},
        {L::spanish, L::japanese, {D::roaToEn, D::enToJa}},
        {L::korean, L::romanian, {D::koToEn, D::enToRo}},
        {L::italian, L::portuguese, {D::roaToEn, D::enToPt}},
        {L::chineseSimplified, L::japanese, {D::zhToEn, D::enToJa}},
        {L::french, L::italian, {D::roaToEn, D::enToIt}},
    };
    for (const auto& [source, target, expected] : cases)
        EXPECT_EQ(MarianDirection::requiredDirections(source, target), expected)
            << source.rawValue().toStdString() << " -> " << target.rawValue().toStdString();

    // Every pair of distinct languages is covered in at most two steps, each step chaining.
    for (L source : L::allCases()) {
        for (L target : L::allCases()) {
            // Identical languages are left out because they need no steps.
            if (source == target) continue;
            const auto steps = MarianDirection::requiredDirections(source, target);
            ASSERT_FALSE(steps.isEmpty());
            ASSERT_LE(steps.size(), 2);
            // The last step must land on the requested target.
            EXPECT_EQ(steps.back().target(), target);
        }
    }
    // No direct Japanese-to-Korean model exists; such pairs go through English.
    EXPECT_FALSE(MarianDirection::forPair(L::japanese, L::korean));
    EXPECT_EQ(MarianDirection::forPair(L::portuguese, L::english), D::roaToEn);
    EXPECT_EQ(MarianDirection::fromRawValue(QStringLiteral("roa-en")), D::roaToEn);
}

TEST(TranslationError, DescriptionsNameThePair)
{
    // pairName renders the pair with an arrow, for example "Romanian → English".
    EXPECT_EQ(TranslationError::unsupportedPair(TranslationError::pairName(L::romanian, L::english))
                  .description(),
              QStringLiteral("Apple Translation does not support Romanian → English. Choose the "
                             "local translation models."));
    EXPECT_EQ(TranslationError::modelNotInstalled().description(),
              QStringLiteral("The Marian translation models are not installed."));
    const TranslationError failed = TranslationError::inferenceFailed(QStringLiteral("boom"));
    EXPECT_EQ(failed.kind(), TranslationError::Case::inferenceFailed);
    EXPECT_EQ(failed.description(), QStringLiteral("Translation failed: boom"));
}

namespace {

// Records which back end received each call.
class RecordingEngine : public TranslationEngine {
public:
    // The log is shared by both engines and is not owned, so it must outlive them.
    explicit RecordingEngine(QString name, QStringList* log) : name_(std::move(name)), log_(log) {}
    QCoro::Task<> load() override { co_return; }
    QCoro::Task<> unload() override
    {
        *log_ << name_ + QStringLiteral(" unload");
        co_return;
    }
    // Ignores the languages and logs only which engine was called.
    QCoro::Task<QString> translate(QString text, L, L) override
    {
        *log_ << name_;
        // "fail" throws so the test can check that the router passes errors through.
        if (text == QLatin1String("fail"))
            throw TranslationError::appleTranslationFailed(QStringLiteral("nope"));
        co_return name_ + QLatin1Char(':') + text;
    }

private:
    QString name_;
    QStringList* log_;
};

} // namespace

TEST(TranslationRouter, RoutesEachCallAndPassesErrorsThrough)
{
    QStringList log;
    auto apple = std::make_shared<RecordingEngine>(QStringLiteral("apple"), &log);
    auto marian = std::make_shared<RecordingEngine>(QStringLiteral("marian"), &log);
    // Apple is chosen and available; the Apple engine comes before the Marian one.
    TranslationRouter router(TranslationEngineID::apple, true, apple, marian);
    EXPECT_EQ(TestSupport::blockingWait(router.translate(QStringLiteral("hi"), L::english, L::japanese)),
              QStringLiteral("apple:hi"));
    EXPECT_EQ(TestSupport::blockingWait(router.translate(QStringLiteral("hi"), L::english, L::romanian)),
              QStringLiteral("marian:hi"));
    // No fallback to the other engine on failure.
    EXPECT_THROW(TestSupport::blockingWait(router.translate(QStringLiteral("fail"), L::english, L::french)),
                 TranslationError);
    EXPECT_EQ(log, (QStringList{"apple", "marian", "apple"}));

    log.clear();
    // unload reaches both engines, Apple first.
    TestSupport::blockingWait(router.unload());
    EXPECT_EQ(log, (QStringList{"apple unload", "marian unload"}));

    log.clear();
    // With no Apple engine, a pair Apple would take goes to Marian, and unload reaches only
    // Marian.
    TranslationRouter withoutApple(TranslationEngineID::apple, true, nullptr, marian);
    TestSupport::blockingWait(withoutApple.translate(QStringLiteral("hi"), L::english, L::japanese));
    TestSupport::blockingWait(withoutApple.unload());
    EXPECT_EQ(log, (QStringList{"marian", "marian unload"}));
}
