#include "ListeningTestSupport.h"

#include "core/session/ProvisionalTranscriber.h"
#include "core/support/AppPaths.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

using namespace ListeningTest;

// A long utterance is read while it goes on: its text so far shows (through the dictionary)
// until the final text replaces it, and none of it reaches the transcript, its file or the
// segment count.
TEST(AppModelProvisional, TextSoFarShowsUntilTheFinalTextAndIsNeverKept)
{
    ControllerHarness harness;
    FakeSpeechEngine& engine = *harness.engines[EngineID::whisperTurbo];
    engine.respondProvisional = [](const std::vector<float>&) {
        return EngineOutput{QStringLiteral("so far teh words"), QStringLiteral("en")};
    };
    engine.holdTranscriptions = true;
    auto model = harness.makeModel();
    model->addDictionaryEntry(QStringLiteral("teh"), QStringLiteral("the"));
    std::vector<QString> shown;
    QObject::connect(model.get(), &AppModel::provisionalTextChanged, model.get(),
                     [&] { shown.push_back(model->provisionalText()); });
    ASSERT_TRUE(startListening(*model));
    FakeLiveCapture& capture = *harness.capture(Channel::system);

    // Past about a second of speech the open utterance is read.
    deliverInBlocks(capture, speechThenSilence(1.5, 0.0));
    ASSERT_TRUE(waitUntil([&] { return model->provisionalText() == "so far the words"; }));
    EXPECT_GE(engine.provisionalReadings[0], size_t(ProvisionalTranscriber::minimumSpeech * 16000))
        << "the utterance so far";
    EXPECT_EQ(model->segmentCount(), 0);

    // The pause closes it: the text so far stands until the final text comes, then goes.
    deliverInBlocks(capture, speechThenSilence(0.0, 1.0));
    ASSERT_TRUE(waitUntil([&] { return engine.heldCount() == 1; }));
    EXPECT_EQ(model->provisionalText(), "so far the words");
    engine.finishNext();
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 1; }));
    EXPECT_EQ(model->provisionalText(), QString());
    EXPECT_FALSE(model->transcript().contains("so far"));
    model->persistTranscriptNow();
    EXPECT_FALSE(TestFiles::read(AppPaths::transcriptFile()).contains("so far"));

    // Turned off in the View menu: nothing is read, and the setting outlives the controller.
    model->setShowsTextWhileSpeaking(false);
    const size_t readings = engine.provisionalReadings.size();
    deliverInBlocks(capture, speechThenSilence(3.0, 1.0));
    // The utterance reached its final transcription: every block was seen.
    ASSERT_TRUE(waitUntil([&] { return engine.heldCount() == 1; }));
    EXPECT_EQ(engine.provisionalReadings.size(), readings);
    EXPECT_EQ(model->provisionalText(), QString());
    EXPECT_EQ(harness.settings->value("showsTextWhileSpeaking").toBool(), false);
    EXPECT_EQ(shown, (std::vector<QString>{QStringLiteral("so far the words"), QString()}));
}

// A one-word reply followed by silence is transcribed while listening goes on, not at the stop.
TEST(AppModelProvisional, AShortReplyReachesTheTranscriptWhileListening)
{
    ControllerHarness harness;
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    deliverInBlocks(*harness.capture(Channel::system), speechThenSilence(0.6, 2.5));
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 1; }));
    EXPECT_EQ(model->phase(), Phase::listening);
}
