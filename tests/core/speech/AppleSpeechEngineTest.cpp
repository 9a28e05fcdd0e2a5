/*
 * Tests the Apple speech engine against a fake analyser. The test sets the fake's installed and
 * supported locales, its results, its preferred rate and its failures directly. A fixture loads
 * the engine with English installed and collects progress fractions under a lock. The tests cover
 * refusal before load or without the analyser, one warm-up per locale per load, and asset
 * installation with progress. They also cover keeping only final text, converting audio only for a
 * different preferred rate, and cancelling on unload.
 */
#include "FakeSpeechAnalyzer.h"
#include "SpeechTestSupport.h"

#include "core/session/EngineError.h"
#include "core/speech/AppleSpeechEngine.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <cmath>

using SpeechTestSupport::engineFailure;

namespace {

class AppleSpeechEngineTest : public ::testing::Test {
protected:
    // Every fixture test starts loaded, with only English installed.
    AppleSpeechEngineTest()
    {
        analyzer->installed = {"en-US"};
        engine.load({}).waitForFinished();
    }

    std::vector<double> prepare(LanguageChoice language)
    {
        std::vector<double> fractions;
        std::mutex mutex;
        engine.prepare(language, [&](double f) {
            std::lock_guard lock(mutex);
            fractions.push_back(f);
        }).waitForFinished();
        return fractions;
    }
    // A warm-up is recognised as an analysis of exactly 8000 samples for that locale, so
    // transcriptions of other lengths are not counted.
    size_t warmUps(const QString& locale) const
    {
        size_t count = 0;
        for (const auto& a : analyzer->analysesSnapshot()) count += a.locale == locale && a.samples.size() == 8000;
        return count;
    }

    std::shared_ptr<FakeSpeechAnalyzer> analyzer = std::make_shared<FakeSpeechAnalyzer>();
    // The second argument tells the engine whether the system analyser exists; false makes load
    // fail, as the first test shows.
    AppleSpeechEngine engine{analyzer, true};
};

} // namespace

TEST(AppleSpeechEngine, RefusesWorkWithoutTheSystemAnalyserOrBeforeLoad)
{
    auto analyzer = std::make_shared<FakeSpeechAnalyzer>();
    AppleSpeechEngine unsupported(analyzer, false);
    EXPECT_EQ(engineFailure([&] { unsupported.load({}).waitForFinished(); }).description(),
              "Apple Speech is not downloaded yet.");

    AppleSpeechEngine notLoaded(analyzer, true);
    EXPECT_EQ(engineFailure([&] { notLoaded.prepare(LanguageChoice::english, {}).waitForFinished(); }).errorCase(),
              EngineError::Case::notLoaded);
    EXPECT_EQ(engineFailure([&] { notLoaded.transcribe(std::vector<float>(1600), LanguageChoice::english).waitForFinished(); }).errorCase(),
              EngineError::Case::notLoaded);
    // Every refusal happens before any analysis starts.
    EXPECT_TRUE(analyzer->analysesSnapshot().empty());
}

TEST_F(AppleSpeechEngineTest, RomanianAndUnsupportedLocalesAreRefusedWithoutInstalling)
{
    EXPECT_EQ(engineFailure([&] { prepare(LanguageChoice::romanian); }).description(),
              "Apple Speech does not support Romanian yet.");
    // Once Korean is removed from the fake's supported list, the engine refuses it with the same
    // message form as Romanian.
    analyzer->supported.removeAll("ko_KR");
    EXPECT_EQ(engineFailure([&] { prepare(LanguageChoice::korean); }).description(),
              "Apple Speech does not support Korean yet.");
    EXPECT_EQ(engineFailure([&] { engine.transcribe(std::vector<float>(1600), LanguageChoice::romanian).waitForFinished(); }).errorCase(),
              EngineError::Case::unsupportedLanguage);
    EXPECT_EQ(analyzer->installationRequests, 0);
    EXPECT_TRUE(analyzer->analysesSnapshot().empty());
}

TEST_F(AppleSpeechEngineTest, WarmsEachLocaleOncePerLoad)
{
    prepare(LanguageChoice::english);
    prepare(LanguageChoice::english);
    EXPECT_EQ(warmUps("en-US"), 1u);

    // A failed warm-up is silent and still counts.
    analyzer->installed << "es-ES";
    analyzer->analysisFails = true;
    EXPECT_NO_THROW(prepare(LanguageChoice::spanish));
    EXPECT_NO_THROW(prepare(LanguageChoice::spanish));
    EXPECT_EQ(warmUps("es-ES"), 1u);
    analyzer->analysisFails = false;

    // Unloading and loading again clears the warm-up record, so English is warmed a second time.
    engine.unload().waitForFinished();
    engine.load({}).waitForFinished();
    prepare(LanguageChoice::english);
    EXPECT_EQ(warmUps("en-US"), 2u);
    EXPECT_EQ(analyzer->installationRequests, 0);
}

TEST_F(AppleSpeechEngineTest, InstallsMissingAssetsWithProgress)
{
    const std::vector<double> fractions = prepare(LanguageChoice::french);
    EXPECT_EQ(analyzer->installationRequests, 1);
    EXPECT_TRUE(analyzer->installedLocales().contains("fr-FR"));
    ASSERT_GE(fractions.size(), 4u);
    // Progress starts at 0.01, not 0, and ends at exactly 1.0.
    EXPECT_EQ(fractions.front(), 0.01);
    EXPECT_EQ(fractions.back(), 1.0);
    for (double f : fractions) EXPECT_TRUE(f >= 0.01 && f <= 1.0) << f;
    // The reporter saw the installation move along the way.
    EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0.2 && f < 1.0; }));
    EXPECT_EQ(warmUps("fr-FR"), 1u);

    analyzer->nothingToInstall = true;
    // When nothing needs installing, the reporter sees only the first and last fractions.
    EXPECT_EQ(prepare(LanguageChoice::italian), (std::vector<double>{0.01, 1.0}));

    analyzer->nothingToInstall = false;
    analyzer->installationFails = true;
    EXPECT_THROW(prepare(LanguageChoice::portuguese), std::runtime_error);
    // A failed installation throws and no warm-up follows.
    EXPECT_EQ(warmUps("pt-BR"), 0u);
}

TEST_F(AppleSpeechEngineTest, EnsureAssetsInstallsEnglishOnlyWhenMissing)
{
    std::vector<double> fractions;
    AppleSpeechEngine::ensureAssets(*analyzer, [&](double f) { fractions.push_back(f); });
    // With English already installed, ensureAssets reports completion without asking for an
    // installation.
    EXPECT_EQ(fractions, std::vector<double>{1.0});
    EXPECT_EQ(analyzer->installationRequests, 0);

    analyzer->installed.clear();
    AppleSpeechEngine::ensureAssets(*analyzer, {});
    EXPECT_EQ(analyzer->installationRequests, 1);
    EXPECT_TRUE(analyzer->installedLocales().contains("en-US"));
}

TEST_F(AppleSpeechEngineTest, KeepsOnlyFinalTextAndReportsTheRequestedLanguage)
{
    // 1599 samples is one short of the 1600 that the later calls use, so the engine treats it as
    // empty audio.
    EXPECT_EQ(engineFailure([&] { engine.transcribe(std::vector<float>(1599), LanguageChoice::english).waitForFinished(); }).errorCase(),
              EngineError::Case::emptyAudio);

    // Final pieces are joined as given ('Hello' + ' world'), the non-final 'Hel' is dropped, and
    // an empty final adds nothing.
    analyzer->results = {{"Hello", true}, {"Hel", false}, {" world", true}, {"", true}};
    const EngineOutput spoken = engine.transcribe(std::vector<float>(1600, 0.1f), LanguageChoice::english).result();
    EXPECT_EQ(spoken.text, "Hello world");
    EXPECT_EQ(spoken.detectedLanguage, "en");

    analyzer->results = {{"partial", false}, {"", true}};
    const EngineOutput nothing = engine.transcribe(std::vector<float>(1600), LanguageChoice::english).result();
    EXPECT_EQ(nothing.text, "");
    // With no final text, the detected language stays unset even though English was requested.
    EXPECT_EQ(nothing.detectedLanguage, std::nullopt);
}

TEST_F(AppleSpeechEngineTest, ConvertsOnlyWhenTheAnalyserAsksForAnotherRate)
{
    std::vector<float> tone(16000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(float(i) * 0.05f);

    // The first two runs keep the 16 kHz samples untouched; the third asks for 48 kHz. A rate of 0
    // is refused before any analysis, so only three analyses are recorded.
    engine.transcribe(tone, LanguageChoice::english).waitForFinished();
    analyzer->preferredRate = std::nullopt;
    engine.transcribe(tone, LanguageChoice::english).waitForFinished();
    analyzer->preferredRate = 48000;
    engine.transcribe(tone, LanguageChoice::english).waitForFinished();
    analyzer->preferredRate = 0;
    EXPECT_EQ(engineFailure([&] { engine.transcribe(tone, LanguageChoice::english).waitForFinished(); }).description(),
              "Transcription failed: Apple Speech asked for an audio format the app cannot produce.");

    const auto analyses = analyzer->analysesSnapshot();
    ASSERT_EQ(analyses.size(), 3u);
    EXPECT_EQ(analyses[0].samples, tone);
    EXPECT_EQ(analyses[0].sampleRate, 16000);
    EXPECT_EQ(analyses[1].samples, tone);
    EXPECT_EQ(analyses[2].sampleRate, 48000);
    // Converting 16000 samples from 16 kHz to 48 kHz gives about 48000 samples, within a tolerance
    // of 48.
    EXPECT_NEAR(double(analyses[2].samples.size()), 48000.0, 48.0);
}

TEST_F(AppleSpeechEngineTest, UnloadCancelsARunningAnalysis)
{
    analyzer->holdAnalyses = true;
    QFuture<EngineOutput> pending = engine.transcribe(std::vector<float>(16000), LanguageChoice::english);
    ASSERT_TRUE(eventually([&] { return analyzer->running.load(); }));

    QFuture<void> unloaded = engine.unload();
    // Once unload starts, the held analysis ends in an error instead of a result.
    EXPECT_THROW(pending.waitForFinished(), std::runtime_error);
    unloaded.waitForFinished();
    EXPECT_EQ(analyzer->retentionEnds, 1);
    analyzer->holdAnalyses = false;
    EXPECT_EQ(engineFailure([&] { engine.transcribe(std::vector<float>(1600), LanguageChoice::english).waitForFinished(); }).errorCase(),
              EngineError::Case::notLoaded);
}
