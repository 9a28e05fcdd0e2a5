/*
 * Checks the SpeechEngine contract through a test engine whose state lives on a serial executor:
 * each operation returns a future, failures arrive as EngineError exceptions, and a coroutine
 * awaits them in turn. The session coroutine logs each transcription or error, so one expected
 * list covers the order of load, prepare, transcribe and unload. Further tests feed several
 * segments to transcribeSegments and check each EngineError factory's description, its what()
 * text, and its stored case, engine and argument.
 */
#include "core/session/EngineError.h"
#include "core/session/SpeechEngine.h"
#include "core/support/SerialExecutor.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <gtest/gtest.h>

namespace {

// An engine built the way the real ones are: state owned by a serial executor, every operation
// submitted to it.
class EchoEngine : public SpeechEngine {
public:
    EngineID id() const override { return EngineID::whisperTurbo; }

    // Reports full progress before marking itself loaded; the session keeps the last fraction it
    // saw, which gives the "1" in the expected log.
    QFuture<void> load(Progress progress) override
    {
        return executor_.submit([this, progress] {
            progress(1.0);
            loaded_ = true;
        });
    }

    QFuture<void> unload() override
    {
        return executor_.submit([this] { loaded_ = false; });
    }

    QFuture<EngineOutput> transcribe(std::vector<float> samples, LanguageChoice language) override
    {
        // The samples are moved into the task. The checks run on the executor after any earlier
        // load or unload, and a throw there reaches the awaiting coroutine as that EngineError, as
        // the session's catch shows.
        return executor_.submit([this, samples = std::move(samples), language] {
            if (!loaded_) throw EngineError::notLoaded();
            // The expected log shows 1599 samples rejected and 1600 accepted.
            if (samples.size() < size_t(minimumSamples)) throw EngineError::emptyAudio();
            // Echoes the sample count as the text and the language's Whisper code, which the
            // expected log gives as "fr" for French.
            return EngineOutput{QString::number(samples.size()), language.whisperCode()};
        });
    }

private:
    SerialExecutor executor_;
    bool loaded_ = false;
};

QCoro::Task<QStringList> session(SpeechEngine& engine)
{
    QStringList log;
    // Each attempt catches EngineError itself, so a failed transcription becomes one log line and
    // the session carries on.
    const auto attempt = [&](std::vector<float> samples) -> QCoro::Task<> {
        try {
            const EngineOutput output =
                co_await engine.transcribe(std::move(samples), LanguageChoice::french);
            log << output.text + "/" + output.detectedLanguage.value_or("-");
        } catch (const EngineError& error) {
            log << error.description();
        }
    };
    // 2000 samples clear the size check, so this fails only because nothing is loaded yet.
    co_await attempt(std::vector<float>(2000));
    double lastProgress = 0;
    co_await engine.load([&](double fraction) { lastProgress = fraction; });
    log << QString::number(lastProgress);
    co_await engine.prepare(LanguageChoice::french, [](double) {});
    co_await attempt(std::vector<float>(1599));
    co_await attempt(std::vector<float>(1600));
    co_await engine.unload();
    // After unload, the same 1600 samples that just succeeded fail again with notLoaded.
    co_await attempt(std::vector<float>(1600));
    co_return log;
}

} // namespace

TEST(SpeechEngine, AwaitedFromACoroutineWithTypedErrors)
{
    EchoEngine engine;
    EXPECT_EQ(QCoro::waitFor(session(engine)),
              (QStringList{"The speech model is not loaded.", "1", "No audio to transcribe.",
                           "1600/fr", "The speech model is not loaded."}));
}

// Several segments at once: one output each, in order, and a failing one fails them all with
// its own error.
TEST(SpeechEngine, SegmentsGivenTogetherAreEachTranscribed)
{
    EchoEngine engine;
    // Blocks until the executor has run the load, so every later transcription sees loaded_ set.
    engine.load([](double) {}).waitForFinished();
    const auto together = [&](const std::vector<std::size_t>& lengths) {
        std::vector<SpeechEngine::SampleReader> segments;
        for (std::size_t length : lengths) segments.push_back(SpeechEngine::readerOf(std::vector<float>(length)));
        QStringList texts;
        try {
            // result() rethrows a segment's EngineError, so the catch replaces any texts with that
            // single description.
            for (const EngineOutput& output : engine.transcribeSegments(std::move(segments), LanguageChoice::french).result())
                texts << output.text + "/" + output.detectedLanguage.value_or("-");
        } catch (const EngineError& error) {
            texts << error.description();
        }
        return texts;
    };
    EXPECT_EQ(together({2000, 1600, 1700}), (QStringList{"2000/fr", "1600/fr", "1700/fr"}));
    // 10 samples fall below the minimum, so the middle segment's emptyAudio error is the whole
    // result, even though its neighbours would succeed.
    EXPECT_EQ(together({2000, 10, 1700}), QStringList{"No audio to transcribe."});
}

TEST(EngineError, Descriptions)
{
    const EngineID whisper = EngineID::whisperTurbo;
    const EngineID apple = EngineID::appleSpeech;
    const struct {
        EngineError error;
        const char* description;
    } cases[] = {
        {EngineError::modelNotInstalled(whisper), "Whisper large-v3 Turbo is not downloaded yet."},
        {EngineError::modelDownloadFailed(whisper, QString()), "Could not download Whisper large-v3 Turbo."},
        {EngineError::modelDownloadFailed(whisper, std::nullopt), "Could not download Whisper large-v3 Turbo."},
        {EngineError::modelDownloadFailed(whisper, QString("disk full")),
         "Could not download Whisper large-v3 Turbo: disk full"},
        {EngineError::unsupportedLanguage(apple, LanguageChoice(LanguageChoice::romanian).title()),
         "Apple Speech does not support Romanian yet."},
        {EngineError::transcriptionFailed("decoder stalled"), "Transcription failed: decoder stalled"},
        {EngineError::notLoaded(), "The speech model is not loaded."},
        {EngineError::emptyAudio(), "No audio to transcribe."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.description));
        // what() must carry the same text as description(), as UTF-8 bytes.
        EXPECT_STREQ(c.error.what(), c.description);
    }
    const EngineError failed = EngineError::unsupportedLanguage(apple, "Romanian");
    EXPECT_EQ(failed.errorCase(), EngineError::Case::unsupportedLanguage);
    EXPECT_EQ(failed.engine(), apple);
    EXPECT_EQ(failed.argument(), "Romanian");
}
