/*
 * Drives AppModel's translation handling through a fixture that builds the model over a
 * ControllerHarness home whose catalog publishes no downloads. Each test first seeds the home with
 * fixture translation models and a stored transcript, then builds the model with a chosen target.
 * It then changes the target, the engine or the installed models and waits for
 * translatedTranscript, translationPending, the banners and the stored settings to settle. The
 * system translator is a shared fake, so tests can count how many segments it was asked to
 * translate.
 */
#include "TranslationTestHome.h"
#include "core/translation/AppleTranslationAvailability.h"
#include "support/ScopedEnvironment.h"
#include "support/controller/ControllerHarness.h"
#include "support/controller/FakeSystemTranslation.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using TranslationTestHome::installModels;
using TranslationTestHome::patience;
using TranslationTestHome::storeTranscript;

namespace {

// A controller over a home whose catalog lists no downloads, so every model a test needs is
// installed by the test itself.
class AppModelTranslationTest : public ::testing::Test {
protected:
    ControllerHarness harness;
    // Declared after harness so it is built after it: members are initialised in declaration
    // order, and the catalog is written into harness.home. With a null server and no directions,
    // publishCatalog lists no models and falls back to a fixed loopback host, so a missing model
    // has nothing to download.
    ScopedEnvironment catalog{"ORVANE_MARIAN_CATALOG",
                              TranslationTestHome::publishCatalog(harness.home.path(), nullptr, {})
                                  .toLocal8Bit()};
    std::shared_ptr<FakeSystemTranslation> systemTranslation =
        std::make_shared<FakeSystemTranslation>();

    // Clears any Apple availability override a test set, so a forced value does not carry into
    // later tests.
    void TearDown() override { AppleTranslationAvailability::overrideForTesting(std::nullopt); }

    // The target is written to settings before the model is built, so the model starts with it.
    // The fake replaces the system translator in the services so that its calls can be counted.
    std::unique_ptr<AppModel> makeModel(TranslationTarget target)
    {
        harness.settings->setValue("translationTarget", target.rawValue());
        AppModelServices services = harness.services();
        services.systemTranslation = systemTranslation;
        return std::make_unique<AppModel>(std::move(services));
    }

    QString storedSetting(const char* key) { return harness.settings->value(key).toString(); }
};

TEST_F(AppModelTranslationTest, ChoosingTheSameTargetAgainOnlyStoresTheSetting)
{
    installModels({"en-es"});
    storeTranscript({"three seven."}, "tres siete.", TranslationTarget::spanish, "en");
    auto model = makeModel(TranslationTarget::spanish);
    ASSERT_EQ(model->translatedTranscript(), QStringLiteral("tres siete."));
    // With the setting removed, the check below proves that choosing the unchanged target still
    // writes it back, while the spy shows that no change is announced.
    harness.settings->remove("translationTarget");
    QSignalSpy changes(model.get(), &AppModel::changed);

    model->setTranslationTarget(TranslationTarget::spanish);
    // A new target is set up on the next turn, which has come.
    ASSERT_TRUE(runQueuedWork());

    EXPECT_EQ(storedSetting("translationTarget"), QStringLiteral("spanish"));
    EXPECT_EQ(model->translatedTranscript(), QStringLiteral("tres siete."));
    EXPECT_EQ(model->translationPending(), 0);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(AppModelTranslationTest, ANewTargetTranslatesEveryRawSegmentAgain)
{
    installModels({"en-es", "en-it"});
    storeTranscript({"three seven.", "five"}, "tres siete.\ncinco", TranslationTarget::spanish, "en");
    auto model = makeModel(TranslationTarget::spanish);

    // Switching from Spanish to Italian empties the translation at once and stores the new target.
    // The raw segments are then translated with the en-it model, so three seven. and five become
    // tre sette. and cinque.
    model->setTranslationTarget(TranslationTarget::italian);
    EXPECT_EQ(model->translatedTranscript(), QString());
    EXPECT_EQ(storedSetting("translationTarget"), QStringLiteral("italian"));
    ASSERT_TRUE(waitUntil([&] { return model->translatedTranscript() == "tre sette.\ncinque"; }, patience))
        << model->translatedTranscript().toStdString();
    EXPECT_EQ(model->translationPending(), 0);
    EXPECT_FALSE(model->errorBanner());
    EXPECT_EQ(model->translationStates().at(TranslationEngineID::marian).kind, ModelState::ready);

    // Off drops the translation and translates nothing.
    model->setTranslationTarget(TranslationTarget::off);
    ASSERT_TRUE(runQueuedWork());
    EXPECT_EQ(model->translatedTranscript(), QString());
    EXPECT_EQ(model->translationPending(), 0);
    EXPECT_EQ(storedSetting("translationTarget"), QStringLiteral("off"));
}

TEST_F(AppModelTranslationTest, ASegmentAlreadyInTheTargetLanguageIsSkippedWithANote)
{
    installModels({"en-es"});
    // The stored transcript has no translation and a detected language of es, which matches the
    // Spanish target chosen below.
    storeTranscript({"tres siete."}, QString(), TranslationTarget::off, "es");
    auto model = makeModel(TranslationTarget::off);

    model->setTranslationTarget(TranslationTarget::spanish);
    ASSERT_TRUE(waitUntil([&] { return model->translationSkippedMessage().has_value(); }, patience));
    EXPECT_EQ(*model->translationSkippedMessage(),
              QStringLiteral("Audio is already Spanish. No translation is needed."));
    EXPECT_EQ(model->translatedTranscript(), QString());
}

TEST_F(AppModelTranslationTest, IdenticalTranslatedLinesInARowAreKeptOnce)
{
    installModels({"en-es"});
    // The four segments translate to cinco, cinco, tres siete., cinco. Only the first two are
    // adjacent and equal, so three lines remain, with cinco both first and last.
    storeTranscript({"five", "five", "three seven.", "five"}, QString(), TranslationTarget::spanish,
                    "en");
    auto model = makeModel(TranslationTarget::spanish);
    ASSERT_EQ(model->rawSegments().size(), 4);

    // The en-es model is already on disk and there is no stored translation; this call starts the
    // translation the wait below expects.
    model->installTranslationModel();
    // Every segment translated.
    ASSERT_TRUE(waitUntil([&] { return !model->translatedTranscript().isEmpty() && model->translationPending() == 0; }, patience))
        << model->translatedTranscript().toStdString();
    EXPECT_EQ(model->translatedTranscript(), QStringLiteral("cinco\ntres siete.\ncinco"));
}

TEST_F(AppModelTranslationTest, InstallWithoutLocalModelsAsksToChooseOne)
{
    // No models are installed and the catalog is empty, so the install cannot proceed. The model
    // stays notInstalled, with a banner pointing to the model manager.
    storeTranscript({"five"}, QString(), TranslationTarget::spanish, "en");
    auto model = makeModel(TranslationTarget::spanish);

    model->installTranslationModel();
    EXPECT_EQ(model->errorBanner(),
              QStringLiteral("Choose a translation model to download: Translate \u203a Manage "
                             "translation models\u2026"));
    EXPECT_EQ(model->translationStates().at(TranslationEngineID::marian).kind,
              ModelState::notInstalled);
}

TEST_F(AppModelTranslationTest, AnErrorBeforeAnyTranslatedTextLetsTheNextInstallSubmitAgain)
{
    storeTranscript({"three seven.", "five"}, QString(), TranslationTarget::off, "en");
    auto model = makeModel(TranslationTarget::off);

    // No model and nothing to download: every segment fails.
    model->setTranslationTarget(TranslationTarget::spanish);
    ASSERT_TRUE(waitUntil([&] { return model->errorBanner().has_value(); }, patience));
    ASSERT_TRUE(waitUntil([&] { return model->translationPending() == 0; }, patience));
    EXPECT_EQ(*model->errorBanner(),
              QStringLiteral("Translation: The Marian translation models are not installed."));

    // Installing the model afterwards and asking again resubmits both segments, because neither
    // was translated before the error.
    installModels({"en-es"});
    model->installTranslationModel();
    ASSERT_TRUE(waitUntil([&] { return model->translatedTranscript() == "tres siete.\ncinco"; }, patience))
        << model->translatedTranscript().toStdString();

    // A new target clears the translation's banner.
    model->setTranslationTarget(TranslationTarget::italian);
    EXPECT_FALSE(model->errorBanner());
}

TEST_F(AppModelTranslationTest, ChangingTheEngineTranslatesEverySegmentAgainWithIt)
{
    // Forcing availability makes the apple engine appear in translationStates beside marian, which
    // stays the starting engine.
    AppleTranslationAvailability::overrideForTesting(true);
    installModels({"en-es"});
    storeTranscript({"three seven.", "five"}, "tres siete.\ncinco", TranslationTarget::spanish, "en");
    auto model = makeModel(TranslationTarget::spanish);
    ASSERT_EQ(model->translationEngine(), TranslationEngineID::marian);
    ASSERT_EQ(model->translationStates().count(TranslationEngineID::apple), 1u);

    model->setTranslationEngine(TranslationEngineID::apple);
    EXPECT_EQ(storedSetting("translationEngine"), QStringLiteral("apple"));
    ASSERT_TRUE(waitUntil([&] {
        // The expected text shows the fake's output, each segment prefixed with [es]. Two segments
        // therefore mean two calls, as checked next.
        return model->translatedTranscript() == "[es] three seven.\n[es] five";
    }, patience)) << model->translatedTranscript().toStdString();
    EXPECT_EQ(systemTranslation->translationCount(), 2);
    EXPECT_EQ(model->translationModelState().kind, ModelState::ready);

    // And back: the local models translate everything once more.
    model->setTranslationEngine(TranslationEngineID::marian);
    ASSERT_TRUE(waitUntil([&] { return model->translatedTranscript() == "tres siete.\ncinco"; }, patience))
        << model->translatedTranscript().toStdString();
    // Still two: the switch back is served by the local Marian models, not by the fake.
    EXPECT_EQ(systemTranslation->translationCount(), 2);
    EXPECT_FALSE(model->errorBanner());
}

} // namespace
