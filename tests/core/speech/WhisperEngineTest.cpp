#include "SpeechTestSupport.h"

#include "core/session/EngineError.h"
#include "core/speech/AudioFileTranscriber.h"
#include "core/speech/SpeechModelError.h"
#include "core/speech/WhisperEngine.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <gtest/gtest.h>

#include <mutex>

using SpeechTestSupport::clip;
using SpeechTestSupport::tinyModel;

namespace {

EngineError::Case engineFailure(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const EngineError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "expected an EngineError";
    return EngineError::Case::transcriptionFailed;
}

struct ProgressLog {
    std::mutex mutex;
    std::vector<double> fractions;
    SpeechEngine::Progress callback()
    {
        return [this](double f) {
            std::lock_guard lock(mutex);
            fractions.push_back(f);
        };
    }
};

// What the application does with a file: prepare, transcribe each segment, keep non-empty texts.
QString transcribeFile(WhisperEngine& engine, const QString& path, LanguageChoice language)
{
    QStringList texts;
    for (std::vector<float>& segment : AudioFileTranscriber::prepare(path).segments) {
        const QString text = engine.transcribe(std::move(segment), language).result().text.trimmed();
        if (!text.isEmpty()) texts << text;
    }
    return texts.join(' ');
}

} // namespace

TEST(WhisperEngine, LoadsOnceAndUnloads)
{
    WhisperEngine engine(tinyModel());
    ProgressLog first;
    engine.load(first.callback()).waitForFinished();
    EXPECT_EQ(first.fractions, (std::vector<double>{0.05, 1.0}));
    EXPECT_EQ(engine.loadedFolder(), tinyModel());

    ProgressLog second;
    engine.load(second.callback()).waitForFinished();
    EXPECT_EQ(second.fractions, std::vector<double>{1.0});

    engine.unload().waitForFinished();
    EXPECT_EQ(engine.loadedFolder(), std::nullopt);
    EXPECT_EQ(engineFailure([&] { engine.transcribe(std::vector<float>(16000), LanguageChoice::english).waitForFinished(); }),
              EngineError::Case::notLoaded);
    engine.unload().waitForFinished(); // unloading twice is harmless
}

TEST(WhisperEngine, WithoutAnInstalledModelLoadFailsBeforeAnyProgress)
{
    TemporaryHome home;
    WhisperEngine engine;
    ProgressLog log;
    EXPECT_EQ(engineFailure([&] { engine.load(log.callback()).waitForFinished(); }),
              EngineError::Case::modelNotInstalled);
    EXPECT_TRUE(log.fractions.empty());
}

TEST(WhisperEngine, BrokenModelFolderFailsWithTheLibrarysMessage)
{
    QTemporaryDir dir;
    QFile::copy(tinyModel() + "/config.json", dir.path() + "/config.json");
    WhisperEngine engine(dir.path());
    try {
        engine.load({}).waitForFinished();
        FAIL() << "expected a SpeechModelError";
    } catch (const SpeechModelError& error) {
        EXPECT_FALSE(error.description().isEmpty());
    }
    EXPECT_EQ(engineFailure([&] { engine.transcribe(std::vector<float>(16000), LanguageChoice::english).waitForFinished(); }),
              EngineError::Case::notLoaded);
}

TEST(WhisperEngine, RefusesLessThanATenthOfASecond)
{
    WhisperEngine engine(tinyModel());
    engine.load({}).waitForFinished();
    EXPECT_EQ(engineFailure([&] { engine.transcribe(std::vector<float>(1599), LanguageChoice::english).waitForFinished(); }),
              EngineError::Case::emptyAudio);
    // 1600 samples of silence: a normal, empty result in the requested language.
    const EngineOutput output = engine.transcribe(std::vector<float>(1600), LanguageChoice::spanish).result();
    EXPECT_EQ(output.text, "");
    EXPECT_EQ(output.detectedLanguage, "es");
}

TEST(WhisperEngine, TranscribesEveryFixtureClipInEveryFormat)
{
    WhisperEngine engine(tinyModel());
    engine.load({}).waitForFinished();
    struct Case {
        const char* file;
        LanguageChoice language;
        const char* expected;
    };
    const Case cases[] = {
        {"en-digits-1.wav", LanguageChoice::english, "three seven one"},
        {"en-digits-2.wav", LanguageChoice::english, "zero"},
        {"es-digits-1.wav", LanguageChoice::spanish, "tres siete uno"},
        {"en-digits-1-44k-stereo.wav", LanguageChoice::english, "three seven one"},
        {"en-digits-1.flac", LanguageChoice::english, "three seven one"},
        {"en-digits-1.mp3", LanguageChoice::english, "three seven one"},
        {"en-digits-1.m4a", LanguageChoice::english, "three seven one"},
        {"en-digits-1.aiff", LanguageChoice::english, "three seven one"},
        {"en-digits-1.caf", LanguageChoice::english, "three seven one"},
        {"silence-2s.wav", LanguageChoice::english, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(transcribeFile(engine, clip(c.file), c.language), c.expected);
    }
}

TEST(WhisperEngine, ReportsTheLanguageItWasAskedFor)
{
    WhisperEngine engine(tinyModel());
    engine.load({}).waitForFinished();
    const PreparedAudioFile spanish = AudioFileTranscriber::prepare(clip("es-digits-1.wav"));
    const EngineOutput output = engine.transcribe(spanish.samples, LanguageChoice::spanish).result();
    EXPECT_EQ(output.text, "tres siete uno");
    EXPECT_EQ(output.detectedLanguage, "es");

    // The language is forced, never detected: English speech asked for as Spanish stays Spanish.
    const PreparedAudioFile english = AudioFileTranscriber::prepare(clip("en-digits-1.wav"));
    EXPECT_EQ(engine.transcribe(english.samples, LanguageChoice::spanish).result().detectedLanguage, "es");
}
