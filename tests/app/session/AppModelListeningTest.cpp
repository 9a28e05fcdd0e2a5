/*
 * Tests live listening through the app model, using harness fakes in place of audio capture and
 * the speech engine. Tone is fed to a channel's fake capture with speak or deliverInBlocks. The
 * fake engine can be scripted with respond, or made to hold each transcription until the test
 * calls finishNext or failNext, which lets a test see the queue at each step. The tests follow the
 * model through its starting, listening, paused, finishing and idle states, checking the clock,
 * the segment timeline, the dropping of repeats, when a language change takes effect, refused or
 * cancelled starts, translation with the dictionary, and engine failures.
 */
#include "ListeningTestSupport.h"
#include "TranslationTestHome.h"

#include "core/session/EngineError.h"
#include "support/ScopedEnvironment.h"
#include "support/Fixtures.h"

#include <QPromise>

#include <gtest/gtest.h>

using namespace ListeningTest;

TEST(AppModelListening, PauseResumeAndStopKeepTheTranscriptAndCountListeningTime)
{
    ControllerHarness harness;
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    FakeLiveCapture* first = harness.capture(Channel::system);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->running);

    // Listening already: a second listen changes nothing. A start is under way as soon as
    // listen() returns, so the refusal shows at once.
    model->listen();
    EXPECT_FALSE(model->isStarting());
    EXPECT_EQ(harness.captures[Channel::system].size(), 1u);

    // The speech shows on the meter; the quiet after it brings the level down again.
    float loudest = 0.0f;
    // Using the model as the connection's context ends the connection when the model is destroyed,
    // so the lambda never outlives the local loudest.
    QObject::connect(model.get(), &AppModel::inputLevelChanged, model.get(),
                     [&] { loudest = std::max(loudest, model->inputLevel()); });
    speak(*first, 2.0);
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 1; }));
    EXPECT_GT(loudest, 0.0f);
    // Waiting until the clock passes 0.5 s gives the pause a measurable time to keep.
    ASSERT_TRUE(waitUntil([&] { return model->elapsed() > 0.5; }));
    model->pause();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::paused; }));
    EXPECT_FALSE(harness.isRecording(Channel::system));
    // A pause stops recording and drops the meter to zero.
    EXPECT_EQ(model->inputLevel(), 0.0f);
    const double pausedAt = model->elapsed();
    EXPECT_GT(pausedAt, 0.5);
    // Waits long enough for the clock's timer to have fired had it still been running.
    ASSERT_TRUE(outlastTimersOf(AppModel::clockInterval));
    EXPECT_EQ(model->elapsed(), pausedAt) << "the clock runs only while listening";

    // Resuming continues the session: the clock goes on from where it stood.
    ASSERT_TRUE(startListening(*model));
    // A resume opens a new capture, the second on this channel, but keeps the session's clock.
    ASSERT_EQ(harness.captures[Channel::system].size(), 2u);
    EXPECT_GE(model->elapsed(), pausedAt);
    speak(*harness.capture(Channel::system), 2.5);
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return model->elapsed() > pausedAt + 0.2; }));

    const double elapsedAtStop = model->elapsed();
    model->stop();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::idle; }));
    // Stopping a session that has text opens the panel once. No location was set, so nothing is
    // saved and no saved message appears.
    ASSERT_TRUE(waitUntil([&] { return harness.saveChooserCalls == 1; }))
        << "a session with text offers its export";
    EXPECT_FALSE(harness.isRecording(Channel::system));
    EXPECT_EQ(model->savedMessage(), std::nullopt);

    // Each segment keeps where it was on the capture timeline, which a pause does not
    // interrupt: 2 s of tone from 0 (and the 0.15 s of quiet an utterance keeps), then, after
    // a second of quiet and the pause, 2.5 s from 3 s, with the 0.23 s of quiet kept from before
    // it. Each also keeps when it began.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_EQ(model->segmentTimes().size(), 2);
    // Each boundary is checked to within 0.03 s. Each startedAt must be within a minute of now.
    const std::pair<double, double> expected[] = {{0.0, 2.15}, {2.77, 5.65}};
    for (int i = 0; i < 2; ++i) {
        const std::optional<SegmentTime>& time = model->segmentTimes()[i];
        ASSERT_TRUE(time && time->startedAt) << i;
        EXPECT_NEAR(time->range.start, expected[i].first, 0.03) << i;
        EXPECT_NEAR(time->range.end, expected[i].second, 0.03) << i;
        EXPECT_LT(std::abs(time->startedAt->secsTo(now)), 60) << i;
    }

    // A new session starts the clock from 0 and continues the transcript and its timeline.
    const QString transcript = model->transcript();
    ASSERT_TRUE(startListening(*model));
    // The clock restarts below its value at stop, while the transcript and segments carry over
    // unchanged.
    EXPECT_LT(model->elapsed(), elapsedAtStop);
    EXPECT_EQ(model->transcript(), transcript);
    EXPECT_EQ(model->segmentCount(), 2);
    EXPECT_EQ(model->rawSegments(), transcript.split('\n'));
    // Two seconds of tone then one of quiet end a third utterance.
    deliverInBlocks(*harness.capture(Channel::system), speechThenSilence(2.0, 1.0));
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 3; }));
    ASSERT_TRUE(model->segmentTimes()[2]);
    // The third segment begins where the second ended, so the timeline continues across sessions.
    EXPECT_NEAR(model->segmentTimes()[2]->range.start, model->segmentTimes()[1]->range.end, 0.03);
}

TEST(AppModelListening, TwoQuickListensStartOnce)
{
    ControllerHarness harness;
    // The first start waits for its capture, so the second listen comes while it is under way
    // (with fakes that answer at once it would otherwise have ended already).
    harness.heldStarts.insert(Channel::system);
    auto model = harness.makeModel();
    model->listen();
    ASSERT_TRUE(waitUntil([&] { return harness.captures[Channel::system].size() == 1; }));
    ASSERT_TRUE(model->isStarting());
    // This listen comes while the first start is still under way, and it must not start a second
    // capture or load the engine again.
    model->listen();
    harness.capture(Channel::system)->finishStart();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::listening && !model->isStarting(); }));
    EXPECT_EQ(harness.captures[Channel::system].size(), 1u);
    EXPECT_EQ(harness.whisper().loadCount, 1);
}

TEST(AppModelListening, StopWaitsInFinishingUntilEveryQueuedSegmentIsAppended)
{
    ControllerHarness harness;
    // Each transcription waits for finishNext, so the three utterances queue up as pending
    // segments.
    harness.whisper().holdTranscriptions = true;
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    FakeLiveCapture& capture = *harness.capture(Channel::system);
    speak(capture, 2.0);
    speak(capture, 2.5);
    speak(capture, 3.0);
    ASSERT_TRUE(waitUntil([&] { return model->pendingSegments() == 3; }));

    model->stop();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::finishing; }));
    // No new session before the old one is drained.
    model->listen();
    EXPECT_FALSE(model->isStarting());
    EXPECT_EQ(model->phase(), Phase::finishing);
    EXPECT_EQ(harness.captures[Channel::system].size(), 1u);

    // Only one transcription is held at a time, so segments are transcribed one after another and
    // each is appended when its transcription is released. The phase stays finishing until the
    // last one is in.
    for (int appended = 0; appended < 3; ++appended) {
        ASSERT_TRUE(waitUntil([&] { return harness.whisper().heldCount() == 1; }));
        EXPECT_EQ(model->phase(), Phase::finishing);
        EXPECT_EQ(model->segmentCount(), appended);
        harness.whisper().finishNext();
        ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == appended + 1; }));
    }
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::idle; }));
    EXPECT_EQ(model->pendingSegments(), 0);
    // One language record per transcription shows that each segment was transcribed exactly once.
    EXPECT_EQ(harness.whisper().transcribedLanguages.size(), 3u);
}

TEST(AppModelListening, AFailedSegmentShowsTheBannerAndTheSessionGoesOn)
{
    ControllerHarness harness;
    harness.whisper().holdTranscriptions = true;
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    FakeLiveCapture& capture = *harness.capture(Channel::system);
    speak(capture, 2.0);
    speak(capture, 2.5);
    speak(capture, 3.0);

    ASSERT_TRUE(waitUntil([&] { return harness.whisper().heldCount() == 1; }));
    harness.whisper().finishNext();
    ASSERT_TRUE(waitUntil([&] { return harness.whisper().heldCount() == 1; }));
    // The second of three segments fails. It is dropped, while the first and third are appended.
    harness.whisper().failNext(
        std::make_exception_ptr(EngineError::transcriptionFailed(QStringLiteral("decoder broke"))));
    ASSERT_TRUE(waitUntil([&] { return harness.whisper().heldCount() == 1; }));
    harness.whisper().finishNext();
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 2; }));

    ASSERT_TRUE(model->errorBanner().has_value());
    EXPECT_TRUE(model->errorBanner()->contains("decoder broke"))
        << model->errorBanner()->toStdString();
    // The failure shows the engine's message in the banner but does not end the session, and
    // nothing is left pending.
    EXPECT_EQ(model->phase(), Phase::listening);
    EXPECT_EQ(model->pendingSegments(), 0);

    // The banner goes with the next start.
    model->pause();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::paused; }));
    model->listen();
    // The banner is cleared as soon as listen is called, before the start completes.
    EXPECT_EQ(model->errorBanner(), std::nullopt);
}

TEST(AppModelListening, StopWithoutSpeechSaysSoAndOffersNoExport)
{
    ControllerHarness harness;
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    // All-zero samples carry no speech, so no segment is made.
    deliverInBlocks(*harness.capture(Channel::system), std::vector<float>(16000, 0.0f));
    model->stop();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::idle; }));
    // A session with no text ends with this message instead of opening the panel.
    EXPECT_EQ(model->savedMessage(), QStringLiteral("No speech detected"));
    EXPECT_EQ(harness.saveChooserCalls, 0);
    EXPECT_EQ(model->segmentCount(), 0);
}

TEST(AppModelListening, ARepeatedSegmentIsDroppedButNotTheSameTextLater)
{
    ControllerHarness harness;
    // Answers are consumed one per utterance. " hello " trims to "hello". The second "hello"
    // repeats the segment just before it and is dropped, but the later one follows "world" and is
    // kept. "\n" trims to nothing and is dropped.
    QStringList answers{" hello ", "hello", "world", "hello", "\n"};
    harness.whisper().respond = [&answers](const std::vector<float>&) {
        return EngineOutput{answers.takeFirst(), QStringLiteral("en")};
    };
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    for (double seconds : {2.0, 2.2, 2.4, 2.6, 2.8})
        speak(*harness.capture(Channel::system), seconds);
    // Waiting for all five answers to be taken ensures that every utterance was transcribed before
    // the results are checked.
    ASSERT_TRUE(waitUntil([&] { return answers.isEmpty() && model->pendingSegments() == 0; }));

    EXPECT_EQ(model->rawSegments(), (QStringList{"hello", "world", "hello"}));
    EXPECT_EQ(model->segmentCount(), 3);
    EXPECT_EQ(model->transcript(), QStringLiteral("hello\nworld\nhello"));
}

TEST(AppModelListening, ALanguageChangeIsStoredAtOnceAndAppliesFromTheNextSession)
{
    ControllerHarness harness;
    harness.settings->setValue("sourceLanguage", "english");
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));

    model->setLanguage(LanguageChoice::french);
    // The setting is written as soon as the language changes.
    EXPECT_EQ(harness.settings->value("sourceLanguage").toString(), QStringLiteral("french"));
    speak(*harness.capture(Channel::system), 2.0);
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 1; }));
    // The running session keeps the language it started with.
    EXPECT_EQ(harness.whisper().transcribedLanguages.back(), LanguageChoice::english);

    model->stop();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::idle; }));
    ASSERT_TRUE(startListening(*model));
    speak(*harness.capture(Channel::system), 2.5);
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 2; }));
    // The next session started after the stop uses the new language.
    EXPECT_EQ(harness.whisper().transcribedLanguages.back(), LanguageChoice::french);
}

TEST(AppModelListening, ListenIsRefusedWhileAFileIsTranscribed)
{
    ControllerHarness harness;
    harness.whisper().holdTranscriptions = true;
    auto model = harness.makeModel();
    model->transcribeAudioFile(Fixtures::path(QStringLiteral("audio/en-digits-1.wav")));
    // The held transcription keeps the file job running while listen is tried.
    ASSERT_TRUE(waitUntil([&] { return harness.whisper().heldCount() == 1; }));

    model->listen();
    // While a file is being transcribed, listen is refused: nothing starts, the phase stays idle
    // and no capture is created.
    EXPECT_FALSE(model->isStarting());
    EXPECT_EQ(model->phase(), Phase::idle);
    EXPECT_TRUE(harness.captures[Channel::system].empty());
    // The transcription is released so the test ends with no work left held.
    harness.whisper().finishNext();
    ASSERT_TRUE(waitUntil([&] { return !model->isTranscribingAudioFile(); }));
}

TEST(AppModelListening, AStopWhileAResumeWaitsLeavesTheSessionStopped)
{
    ControllerHarness harness;
    harness.settings->setValue("audioSource", "microphone");
    // The access check answers at once, or waits for the test once it holds an answer back.
    std::optional<QFuture<MicrophoneAccess>> heldAnswer;
    AppModelServices services = harness.services();
    // The access check answers granted at once unless the test has put a held future in
    // heldAnswer.
    services.requestMicrophoneAccess = [&heldAnswer] {
        if (heldAnswer) return *heldAnswer;
        return QtFuture::makeReadyFuture(MicrophoneAccess(MicrophoneAccess::granted));
    };
    AppModel model(services);
    ASSERT_TRUE(startListening(model));
    model.pause();
    ASSERT_TRUE(waitUntil([&] { return model.phase() == Phase::paused; }));

    // The resume waits for the access check while the user stops the session.
    QPromise<MicrophoneAccess> answer;
    answer.start();
    heldAnswer = answer.future();
    // The resume suspends on the held access check, so a start is under way when stop is called.
    model.listen();
    ASSERT_TRUE(model.isStarting());
    model.stop();
    ASSERT_TRUE(waitUntil([&] { return model.phase() == Phase::idle; }));

    // Granting access after the stop lets the start run to its end without opening a capture. The
    // one capture counted is from the first start.
    answer.addResult(MicrophoneAccess::granted);
    answer.finish();
    // The start has run to its end.
    ASSERT_TRUE(waitUntil([&] { return !model.isStarting(); }));
    EXPECT_EQ(model.phase(), Phase::idle);
    EXPECT_EQ(harness.captures[Channel::microphone].size(), 1u) << "no capture after the stop";
    // An access check that ends after a stop leaves no banner.
    EXPECT_EQ(model.errorBanner(), std::nullopt);
}

TEST(AppModelListening, EachNewSegmentIsTranslatedWithTheDictionaryApplied)
{
    ControllerHarness harness;
    // No downloads: the one model needed is installed, the catalog lists nothing.
    ScopedEnvironment catalog{"ORVANE_MARIAN_CATALOG",
                              TranslationTestHome::publishCatalog(harness.home.path(), nullptr, {})
                                  .toLocal8Bit()};
    TranslationTestHome::installModels({"en-es"});
    harness.settings->setValue("translationTarget", "spanish");
    harness.settings->setValue("sourceLanguage", "english");
    // The engine reports no language, so the session relies on the stored source language,
    // english. The second "nine" repeats the first and is dropped.
    QStringList answers{"nine", "nine", "three seven."};
    harness.whisper().respond = [&answers](const std::vector<float>&) {
        return EngineOutput{answers.takeFirst(), std::nullopt};
    };
    auto model = harness.makeModel();
    ASSERT_TRUE(model->addDictionaryEntry(QStringLiteral("nine"), QStringLiteral("five")));
    ASSERT_TRUE(startListening(*model));
    for (double seconds : {2.0, 2.2, 2.4}) speak(*harness.capture(Channel::system), seconds);

    // One newline means two translated lines. The longer 20 s timeout allows time for translation.
    ASSERT_TRUE(waitUntil([&] { return model->translatedTranscript().count('\n') == 1; }, 20000))
        << model->translatedTranscript().toStdString();
    model->stop();
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::idle; }, 20000));
    // The repeated segment is dropped; the translation follows the replaced text.
    EXPECT_EQ(model->rawSegments(), (QStringList{"nine", "three seven."}));
    EXPECT_EQ(model->transcript(), QStringLiteral("five\nthree seven."));
    EXPECT_EQ(model->translatedTranscript(), QStringLiteral("cinco\ntres siete."));
    EXPECT_EQ(model->translationPending(), 0);
    EXPECT_EQ(model->errorBanner(), std::nullopt);
}

TEST(AppModelListening, AnEngineThatCannotBeInstalledOrLoadedLeavesThePhaseAndShowsWhy)
{
    for (const bool installFails : {true, false}) {
        SCOPED_TRACE(installFails ? "install fails" : "load fails");
        ControllerHarness harness;
        const auto failure =
            std::make_exception_ptr(EngineError::transcriptionFailed(QStringLiteral("no model")));
        // One run fails installing the engine and the other fails loading it. Both raise the same
        // error, so the checks that follow are shared.
        if (installFails) {
            harness.installed[EngineID::whisperTurbo] = false;
            harness.installFailure = failure;
        } else {
            harness.whisper().loadFailure = failure;
        }
        auto model = harness.makeModel();
        model->listen();
        // The start gives up: the phase stays idle and the banner shows the engine's message.
        ASSERT_TRUE(waitUntil([&] { return !model->isStarting(); }));
        EXPECT_EQ(model->phase(), Phase::idle);
        ASSERT_TRUE(model->errorBanner().has_value());
        EXPECT_TRUE(model->errorBanner()->contains("no model"))
            << model->errorBanner()->toStdString();
        EXPECT_EQ(model->speechActivity(), std::nullopt);
        // The engine is prepared before any capture opens, so a failure leaves no capture behind.
        EXPECT_TRUE(harness.captures[Channel::system].empty());
    }
}
