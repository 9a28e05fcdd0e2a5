/*
 * Runs the real Whisper engine and the local translator on fixture models, from an audio file
 * through to the stored document. It starts from a saved transcript that the file must replace.
 */
#include "support/FixtureModels.h"
#include "support/controller/ControllerHarness.h"

#include "core/speech/WhisperEngine.h"
#include "core/support/AppPaths.h"
#include "core/transcript/TranscriptStore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The words of a text, lower case, without punctuation, lines joined by " | ".
std::string words(const QString& text)
{
    QStringList lines;
    // Splits on newlines and drops empty lines, lower-cases each line, deletes every character
    // that is not a letter or a space, then collapses spaces. For example, Tres, siete. then Uno
    // on the next line becomes tres siete | uno, so punctuation and case from recognition do not
    // affect the comparisons.
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString cleaned = line.toLower();
        cleaned.remove(QRegularExpression(QStringLiteral("[^\\p{L} ]")));
        lines << cleaned.simplified();
    }
    return lines.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

// The real Whisper engine on the fixture model and the real local translator on the fixture
// English-Spanish model: a spoken file replaces the transcript and is translated line by line.
TEST(EndToEnd, AnAudioFileReplacesTheTranscriptAndIsTranslated)
{
    ControllerHarness harness;
    ASSERT_TRUE(FixtureModels::installTranslationDirection(QStringLiteral("en-es"),
                                                           AppPaths::marianDirectory()));
    harness.settings->setValue(QStringLiteral("translationTarget"), QStringLiteral("spanish"));
    // An earlier document with its own segment, transcript and Spanish translation. It is saved
    // before the model exists so the model loads it on construction, as the assertion on
    // transcript below checks.
    TranscriptSnapshot old;
    old.rawSegments = QStringList{"nine nine"};
    old.transcript = QStringLiteral("nine nine");
    old.translation = QStringLiteral("nueve nueve");
    old.target = QStringLiteral("spanish");
    old.savedAt = QDateTime::currentDateTimeUtc();
    QDir().mkpath(AppPaths::supportDirectory());
    ASSERT_EQ(TranscriptStore::save(old, AppPaths::transcriptFile()), TranscriptStore::SaveResult::saved);

    AppModelServices services = harness.services();
    // Whatever engine ID is asked for, the model gets the fixture Whisper model.
    services.makeEngine = [](EngineID) -> std::shared_ptr<SpeechEngine> {
        return std::make_shared<WhisperEngine>(Fixtures::path("whisper-tiny-digits"));
    };
    AppModel model(services);
    ASSERT_EQ(model.transcript(), QStringLiteral("nine nine"));

    model.transcribeAudioFile(Fixtures::path("audio/en-digits-1.wav"));
    ASSERT_TRUE(waitUntil([&] { return !model.isTranscribingAudioFile(); }, 60000));
    ASSERT_FALSE(model.errorBanner().has_value()) << model.errorBanner()->toStdString();
    EXPECT_EQ(words(model.transcript()), "three seven one");
    EXPECT_EQ(model.segmentCount(), 1);
    EXPECT_EQ(model.detectedLanguage(), QStringLiteral("en"));

    EXPECT_TRUE(waitUntil([&] { return !model.translatedTranscript().isEmpty(); }, 60000));
    EXPECT_EQ(words(model.translatedTranscript()), "tres siete uno");
    EXPECT_EQ(model.translationPending(), 0);
    EXPECT_FALSE(model.errorBanner().has_value()) << model.errorBanner()->toStdString();

    // Both reach the stored document.
    EXPECT_TRUE(waitUntil([&] {
        const auto stored = TranscriptStore::load(AppPaths::transcriptFile());
        return stored && stored->translation == model.translatedTranscript()
            && stored->transcript == model.transcript();
    }));
}
