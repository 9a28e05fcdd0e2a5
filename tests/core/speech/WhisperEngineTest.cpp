#include "SpeechTestSupport.h"

#include "core/session/EngineError.h"
#include "core/speech/AudioFileTranscriber.h"
#include "core/speech/SpeechModelError.h"
#include "core/speech/WhisperEngine.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <QPromise>
#include <gtest/gtest.h>

#include <mutex>

using SpeechTestSupport::clip;
using SpeechTestSupport::engineFailure;
using SpeechTestSupport::tinyModel;

namespace {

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

// What the application does with a file: open, transcribe it a batch at a time, keep non-empty
// texts.
QString transcribeFile(WhisperEngine& engine, const QString& path, LanguageChoice language)
{
    QStringList texts;
    AudioFileTranscriber file = AudioFileTranscriber::open(path);
    for (int done = 0; done < file.segmentCount();) {
        AudioFileTranscriber::Batch batch = file.transcribeNextBatch(engine, language);
        const std::vector<EngineOutput> outputs = batch.results();
        for (const EngineOutput& output : outputs)
            if (!output.text.trimmed().isEmpty()) texts << output.text.trimmed();
        done = batch.first + batch.count;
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
    EXPECT_EQ(engineFailure([&] { engine.transcribe(std::vector<float>(16000), LanguageChoice::english).waitForFinished(); }).errorCase(),
              EngineError::Case::notLoaded);
    engine.unload().waitForFinished(); // unloading twice is harmless
}

TEST(WhisperEngine, WithoutAnInstalledModelLoadFailsBeforeAnyProgress)
{
    TemporaryHome home;
    WhisperEngine engine;
    ProgressLog log;
    EXPECT_EQ(engineFailure([&] { engine.load(log.callback()).waitForFinished(); }).errorCase(),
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
    EXPECT_EQ(engineFailure([&] { engine.transcribe(std::vector<float>(16000), LanguageChoice::english).waitForFinished(); }).errorCase(),
              EngineError::Case::notLoaded);
}

TEST(WhisperEngine, RefusesLessThanATenthOfASecond)
{
    WhisperEngine engine(tinyModel());
    engine.load({}).waitForFinished();
    EXPECT_EQ(engineFailure([&] { engine.transcribe(std::vector<float>(1599), LanguageChoice::english).waitForFinished(); }).errorCase(),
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
    const EngineOutput output =
        engine.transcribe(SpeechTestSupport::samples(clip("es-digits-1.wav")), LanguageChoice::spanish).result();
    EXPECT_EQ(output.text, "tres siete uno");
    EXPECT_EQ(output.detectedLanguage, "es");

    // The language is forced, never detected: English speech asked for as Spanish stays Spanish.
    const std::vector<float> english = SpeechTestSupport::samples(clip("en-digits-1.wav"));
    EXPECT_EQ(engine.transcribe(english, LanguageChoice::spanish).result().detectedLanguage, "es");
}

TEST(WhisperEngine, ReadsALongSegmentOneModelWindowAtATime)
{
    WhisperEngine engine(tinyModel());
    engine.load({}).waitForFinished();
    // A minute: digits at the start and at 30 s. With the padding in front, the first model
    // window ends at 29.5 s, so each clip starts half a second into a window of its own (as a
    // padded segment does), and a third window holds only the end.
    std::vector<float> audio = SpeechTestSupport::samples(clip("en-digits-3.wav"));
    audio.resize(30 * 16000, 0.0f);
    const std::vector<float> second = SpeechTestSupport::samples(clip("en-digits-1.wav"));
    audio.insert(audio.end(), second.begin(), second.end());
    audio.resize(62 * 16000, 0.0f);

    std::vector<size_t> requests;
    size_t offset = 0;
    const SpeechEngine::SampleReader read = [&](size_t count) {
        requests.push_back(count);
        const size_t taken = std::min(count, audio.size() - offset);
        offset += taken;
        return std::vector<float>(audio.begin() + std::ptrdiff_t(offset - taken), audio.begin() + std::ptrdiff_t(offset));
    };
    const EngineOutput streamed = engine.transcribeStream(read, LanguageChoice::english).result();
    EXPECT_EQ(streamed.text.toLower().toStdString(), "nine eight seven six five four three seven one");
    EXPECT_EQ(streamed.detectedLanguage, "en");

    const size_t window = 30 * 16000;
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), window - size_t(WhisperEngine::paddingSamples));
    for (size_t request : requests) EXPECT_LE(request, window);
    EXPECT_EQ(engine.transcribe(audio, LanguageChoice::english).result().text, streamed.text);

    // Too short a stream is refused like too short a segment.
    size_t given = 0;
    EXPECT_EQ(engineFailure([&] {
                  engine
                      .transcribeStream([&given](size_t count) {
                          const size_t taken = std::min<size_t>(count, 1000 - given);
                          given += taken;
                          return std::vector<float>(taken, 0.1f);
                      },
                                        LanguageChoice::english)
                      .waitForFinished();
              }).errorCase(),
              EngineError::Case::emptyAudio);
}

// Segments given together come back one text each, in order, as each would alone: here every
// shared window falls back to one segment at a time, since the small model was never taught
// to place its words in time. A segment longer than a window goes alone, window by window.
TEST(WhisperEngine, SegmentsGivenTogetherGetTheirOwnTextsInOrder)
{
    WhisperEngine engine(tinyModel());
    engine.load({}).waitForFinished();
    std::vector<float> long_ = SpeechTestSupport::samples(clip("en-digits-3.wav"));
    long_.resize(31 * 16000, 0.0f);
    const std::vector<std::vector<float>> segments{
        SpeechTestSupport::samples(clip("en-digits-1.wav")), SpeechTestSupport::samples(clip("silence-2s.wav")),
        SpeechTestSupport::samples(clip("en-digits-2.wav")), long_,
        SpeechTestSupport::samples(clip("en-digits-5.wav"))};
    std::vector<SpeechEngine::SampleReader> readers;
    for (const auto& segment : segments) readers.push_back(SpeechEngine::readerOf(segment));
    const std::vector<EngineOutput> together =
        engine.transcribeSegments(std::move(readers), LanguageChoice::english).result();
    ASSERT_EQ(together.size(), segments.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(together[i], engine.transcribe(segments[i], LanguageChoice::english).result());
    }
    EXPECT_EQ(together[0].text.toLower(), "three seven one");
    EXPECT_EQ(together[1].text, "");

    std::vector<SpeechEngine::SampleReader> withAClick{SpeechEngine::readerOf(segments[0]),
                                                       SpeechEngine::readerOf(std::vector<float>(1000, 0.1f))};
    EXPECT_EQ(engineFailure([&] {
                  engine.transcribeSegments(std::move(withAClick), LanguageChoice::english).waitForFinished();
              }).errorCase(),
              EngineError::Case::emptyAudio);
}

// A reading of words still being spoken gives the words so far; one that a final transcription
// catches up with gives way to it at once, and the final text is what it would have been alone.
TEST(WhisperEngine, ProvisionalReadingsGiveWayToFinalText)
{
    WhisperEngine engine(tinyModel());
    engine.load({}).waitForFinished();
    const std::vector<float> words = SpeechTestSupport::samples(clip("en-digits-1.wav"));
    EXPECT_EQ(engine.transcribeProvisional(words, LanguageChoice::english).result().text, "three seven one");
    const QString alone = engine.transcribe(words, LanguageChoice::english).result().text;

    // The engine is held busy by a file whose reading waits for the test, so the readings queued
    // next surely start with the final behind them: each stops at its first step.
    QPromise<void> gate;
    gate.start();
    QFuture<EngineOutput> busy = engine.transcribeStream(
        [opened = gate.future(), read = SpeechEngine::readerOf(words)](std::size_t count) mutable {
            opened.waitForFinished();
            return read(count);
        },
        LanguageChoice::english);
    std::vector<QFuture<EngineOutput>> readings;
    for (int i = 0; i < 4; ++i) readings.push_back(engine.transcribeProvisional(words, LanguageChoice::english));
    QFuture<EngineOutput> final = engine.transcribe(words, LanguageChoice::english);
    gate.finish();
    EXPECT_EQ(busy.result().text, alone);
    EXPECT_EQ(final.result().text, alone);
    for (QFuture<EngineOutput>& reading : readings) {
        ASSERT_TRUE(reading.isFinished()) << "a reading ran after the final it was queued before";
        EXPECT_EQ(reading.result().text, "") << "a reading went on while the final waited";
    }
}
