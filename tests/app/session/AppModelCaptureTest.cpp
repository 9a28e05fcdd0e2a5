/*
 * Tests how the model starts, mixes and stops its capture channels. When the source is both,
 * system audio and microphone are summed. Start failures become a microphone issue, a permission
 * issue, a sound-server issue or an error banner. A capture that fails while running pauses
 * listening, and the input level falls to zero when sound stops. Each test builds a
 * ControllerHarness, sets the audioSource setting, and may plant start failures or held starts for
 * a channel before building the model. The test then drives the fake captures by delivering sample
 * blocks or raising their error and notice callbacks. Results are awaited with waitUntil or
 * runQueuedWork because the model handles capture output on the event loop.
 */
#include "ListeningTestSupport.h"

#include "app/audio/CaptureError.h"
#include "app/audio/MicrophoneError.h"

#include <QPromise>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using namespace ListeningTest;

namespace {

// Peaks of the segments the engine received, in order.
std::vector<float>& recordPeaks(ControllerHarness& harness)
{
    // The engine callback is a captureless lambda, so it can only reach a static. Clearing it on
    // each call gives every harness an empty record, and the returned reference stays valid for
    // the whole test.
    static std::vector<float> peaks;
    peaks.clear();
    harness.whisper().respond = [](const std::vector<float>& samples) {
        peaks.push_back(peak(samples));
        // The text is numbered after the push, so the first segment reads "segment 1", the second
        // "segment 2", and so on.
        return EngineOutput{QStringLiteral("segment %1").arg(peaks.size()), QStringLiteral("en")};
    };
    return peaks;
}

} // namespace

TEST(AppModelCapture, BothSourcesAreSummedOverTheSameStretchOfTime)
{
    ControllerHarness harness;
    harness.settings->setValue("audioSource", "both");
    std::vector<float>& peaks = recordPeaks(harness);
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    FakeLiveCapture& system = *harness.capture(Channel::system);
    FakeLiveCapture& microphone = *harness.capture(Channel::microphone);

    // The same tone on both channels, their blocks interleaved as two captures deliver them.
    const std::vector<float> voice = speechThenSilence(2.0, 1.0);
    // Each block is captureBlock samples long, and std::min shortens the final block when the
    // voice length is not a multiple of it. System and microphone blocks alternate so that the
    // mixer receives both channels for the same stretch.
    for (size_t at = 0; at < voice.size(); at += captureBlock) {
        const size_t end = std::min(voice.size(), at + captureBlock);
        system.deliver(std::vector<float>(voice.begin() + at, voice.begin() + end));
        microphone.deliver(std::vector<float>(voice.begin() + at, voice.begin() + end));
    }
    // Two seconds of tone followed by one second of silence make exactly one segment.
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 1; }));
    ASSERT_EQ(peaks.size(), 1u);
    // Summed in step the 0.3 tone peaks at 0.6; one after the other it would stay at 0.3.
    EXPECT_NEAR(peaks[0], 0.6f, 0.01f);
}

// The microphone start fails while the system capture starts. The failure is reported as a banner
// with the microphone error's description, and no microphone issue is set.
TEST(AppModelCapture, WithBothSourcesAFailedMicrophoneLeavesSystemAudioGoingAlone)
{
    ControllerHarness harness;
    harness.settings->setValue("audioSource", "both");
    const MicrophoneError failure = MicrophoneError::startFailed(QStringLiteral("no input"));
    harness.startFailures[Channel::microphone] = std::make_exception_ptr(failure);
    std::vector<float>& peaks = recordPeaks(harness);
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));

    EXPECT_EQ(model->errorBanner(), failure.description());
    EXPECT_EQ(model->microphoneIssue(), std::nullopt);
    ASSERT_NE(harness.capture(Channel::system), nullptr);
    EXPECT_TRUE(harness.capture(Channel::system)->running);

    speak(*harness.capture(Channel::system), 2.0);
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 1; }));
    // A peak of 0.3 is the system tone alone, so nothing from the failed microphone was summed
    // into it.
    EXPECT_NEAR(peaks[0], 0.3f, 0.01f);
}

TEST(AppModelCapture, MicrophoneOnlyStartFailuresFollowTheAuthorization)
{
    // access is the answer of the access check, and status is the authorization reported after a
    // failed start. issue and banner are the expected results, and microphoneStarts is how many
    // microphone captures the harness created.
    struct Case {
        const char* name;
        MicrophoneAccess access;
        bool startFails;
        MicrophoneAuthorization status;
        std::optional<MicrophoneAccess> issue;
        bool banner;
        int microphoneStarts;
    };
    // A failed start is read through the authorization: denied becomes refused, notDetermined
    // becomes promptUnavailable, and authorized leaves no issue but raises a banner. When the
    // access check itself refuses or goes unanswered, no microphone capture is created at all.
    const std::vector<Case> cases{
        {"start fails, access denied", MicrophoneAccess::granted, true,
         MicrophoneAuthorization::denied, MicrophoneAccess::refused, false, 1},
        {"start fails, never answered", MicrophoneAccess::granted, true,
         MicrophoneAuthorization::notDetermined, MicrophoneAccess::promptUnavailable, false, 1},
        {"start fails, authorized", MicrophoneAccess::granted, true,
         MicrophoneAuthorization::authorized, std::nullopt, true, 1},
        {"access check refused", MicrophoneAccess::refused, false,
         MicrophoneAuthorization::denied, MicrophoneAccess::refused, false, 0},
        {"access check unanswered", MicrophoneAccess::promptUnavailable, false,
         MicrophoneAuthorization::notDetermined, MicrophoneAccess::promptUnavailable, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness;
        harness.settings->setValue("audioSource", "microphone");
        harness.microphoneAccess = c.access;
        harness.microphoneAuthorization = c.status;
        if (c.startFails) {
            harness.startFailures[Channel::microphone] =
                std::make_exception_ptr(MicrophoneError::startFailed(QStringLiteral("busy")));
        }
        auto model = harness.makeModel();
        // listen is used rather than startListening because this start is expected to fail. The
        // test waits only for the start to end.
        model->listen();
        ASSERT_TRUE(waitUntil([&] { return !model->isStarting(); }));
        EXPECT_EQ(model->phase(), Phase::idle);
        EXPECT_EQ(model->microphoneIssue(), c.issue);
        EXPECT_EQ(model->errorBanner().has_value(), c.banner);
        EXPECT_EQ(int(harness.captures[Channel::microphone].size()), c.microphoneStarts);
        // With the microphone as the only source, no system capture is ever made.
        EXPECT_EQ(harness.captures[Channel::system].size(), 0u);
    }
}

TEST(AppModelCapture, AGrantedCheckClearsAnEarlierMicrophoneIssue)
{
    ControllerHarness harness;
    harness.settings->setValue("audioSource", "microphone");
    harness.microphoneAccess = MicrophoneAccess::refused;
    auto model = harness.makeModel();
    model->listen();
    // Both the issue and the end of the start are awaited, so the second start does not overlap
    // the first.
    ASSERT_TRUE(waitUntil([&] { return model->microphoneIssue() == MicrophoneAccess::refused; }));
    ASSERT_TRUE(waitUntil([&] { return !model->isStarting(); }));

    // The access check now grants, and the successful start is expected to drop the refused issue.
    harness.microphoneAccess = MicrophoneAccess::granted;
    ASSERT_TRUE(startListening(*model));
    EXPECT_EQ(model->microphoneIssue(), std::nullopt);
    EXPECT_TRUE(harness.capture(Channel::microphone)->running);
}

TEST(AppModelCapture, SystemAudioStartFailuresAreAPermissionIssueOrABanner)
{
    struct Case {
        CaptureError error;
        bool permissionIssue;
    };
    // Tap creation, start and dead-device failures count as a permission issue and raise no
    // banner. Aggregate creation and converter failures show their description as a banner
    // instead.
    const std::vector<Case> cases{
        {CaptureError::tapCreationFailed(-1), true},
        {CaptureError::startFailed(-1), true},
        {CaptureError::deviceNotAlive(), true},
        {CaptureError::aggregateCreationFailed(-1), false},
        {CaptureError::converterUnavailable(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.description().toStdString());
        ControllerHarness harness;
        harness.startFailures[Channel::system] = std::make_exception_ptr(c.error);
        auto model = harness.makeModel();
        model->listen();
        ASSERT_TRUE(waitUntil([&] { return !model->isStarting(); }));
        EXPECT_EQ(model->phase(), Phase::idle);
        EXPECT_EQ(model->permissionIssue(), c.permissionIssue);
        EXPECT_EQ(model->errorBanner(),
                  c.permissionIssue ? std::nullopt : std::optional(c.error.description()));

        // The next start continues and clears the suspicion.
        ASSERT_TRUE(startListening(*model));
        EXPECT_FALSE(model->permissionIssue());
        EXPECT_EQ(model->errorBanner(), std::nullopt);
    }
}

TEST(AppModelCapture, ACaptureFailingWhileListeningPausesAndStopsTheOtherCaptureToo)
{
    struct Case {
        Channel failing;
        std::exception_ptr error;
        QString banner;
    };
    const CaptureError lost = CaptureError::streamLost(-1);
    const MicrophoneError micLost = MicrophoneError::streamLost(QStringLiteral("gone"));
    // The banner names the channel that failed and then gives that error's own description.
    const std::vector<Case> cases{
        {Channel::system, std::make_exception_ptr(lost),
         QStringLiteral("System audio capture stopped: ") + lost.description()},
        {Channel::microphone, std::make_exception_ptr(micLost),
         QStringLiteral("Microphone capture stopped: ") + micLost.description()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.banner.toStdString());
        ControllerHarness harness;
        harness.settings->setValue("audioSource", "both");
        auto model = harness.makeModel();
        ASSERT_TRUE(startListening(*model));
        // Waiting past 0.2 s of elapsed time makes sure the clock is running before the failure,
        // so its stopping can be seen.
        ASSERT_TRUE(waitUntil([&] { return model->elapsed() > 0.2; }));

        // The error is raised through the fake capture's error callback, as a running capture
        // would report it.
        harness.capture(c.failing)->onError(c.error);
        ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::paused; }));
        EXPECT_EQ(model->errorBanner(), c.banner);
        const double elapsed = model->elapsed();
        // The capture that still worked stops as well: nothing records while paused.
        ASSERT_TRUE(waitUntil([&] {
            return !harness.isRecording(Channel::system)
                && !harness.isRecording(Channel::microphone);
        }));
        // Past the clock's next tick, were it still running.
        ASSERT_TRUE(outlastTimersOf(AppModel::clockInterval));
        // An unchanged elapsed time after the interval shows the clock stopped at the pause. A
        // zero level shows the meter was reset.
        EXPECT_EQ(model->elapsed(), elapsed);
        EXPECT_EQ(model->inputLevel(), 0.0f);

        // Resuming opens a new capture for each channel, so the harness now holds two captures per
        // channel.
        ASSERT_TRUE(startListening(*model));
        EXPECT_EQ(harness.captures[Channel::system].size(), 2u);
        EXPECT_EQ(harness.captures[Channel::microphone].size(), 2u);
    }
}

TEST(AppModelCapture, SilenceNoticesOfSystemAudioSetAndClearThePermissionIssue)
{
    ControllerHarness harness;
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    FakeLiveCapture& capture = *harness.capture(Channel::system);
    // A permission-suspected notice sets the issue, and a later audio-detected notice from the
    // same capture clears it.
    capture.onPermissionSuspected();
    ASSERT_TRUE(waitUntil([&] { return model->permissionIssue(); }));
    capture.onAudioDetected();
    ASSERT_TRUE(waitUntil([&] { return !model->permissionIssue(); }));
}

TEST(AppModelCapture, SamplesOfAChannelTheSourceDoesNotUseAreNotTranscribed)
{
    ControllerHarness harness;
    harness.settings->setValue("audioSource", "both");
    std::vector<float>& peaks = recordPeaks(harness);
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    float loudest = 0.0f;
    // loudest keeps the highest input level reported through the change signal. That way, a level
    // that rose and fell again between checks would still show.
    QObject::connect(model.get(), &AppModel::inputLevelChanged, model.get(),
                     [&] { loudest = std::max(loudest, model->inputLevel()); });
    // Switched while running: the microphone keeps delivering but only system audio counts.
    model->setAudioSource(AudioSource::system);
    speak(*harness.capture(Channel::microphone), 2.0);
    // This lets every queued microphone block be handled before the level and the pending count
    // are read.
    ASSERT_TRUE(runQueuedWork());
    EXPECT_EQ(loudest, 0.0f);
    EXPECT_EQ(model->pendingSegments(), 0);

    // System audio after it is heard, alone: one segment, not summed with the microphone.
    speak(*harness.capture(Channel::system), 2.0);
    // Both conditions are awaited so the engine has produced the segment and nothing remains
    // queued for it.
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 1 && model->pendingSegments() == 0; }));
    ASSERT_EQ(peaks.size(), 1u);
    EXPECT_NEAR(peaks[0], 0.3f, 0.01f);
}

namespace {

// Seconds from the first to the last audible sample of a segment.
double audibleSeconds(const std::vector<float>& samples)
{
    // Any sample beyond 0.01 in magnitude counts as audible, which leaves the silent padding out.
    const auto audible = [](float v) { return std::abs(v) > 0.01f; };
    const auto first = std::find_if(samples.begin(), samples.end(), audible);
    if (first == samples.end()) return 0.0;
    const auto last = std::find_if(samples.rbegin(), samples.rend(), audible);
    // last.base() points one past the last audible sample, so the distance counts both ends.
    // Dividing by 16000 gives seconds at 16 kHz: audible samples 0 to 31999 give 32000 / 16000 =
    // 2.0 s.
    return double(std::distance(first, last.base())) / 16000.0;
}

} // namespace

// With both sources, one channel's surplus waits up to half a second for the other; pausing or
// stopping ends the capture, so what waits belongs to the last segment.
TEST(AppModelCapture, WithBothSourcesTheLongerChannelsTailReachesTheLastSegment)
{
    struct Case {
        const char* name;
        // stops picks stop over pause. The two lengths set how long each channel's tone lasts, and
        // one of them is always 0.4 s longer.
        bool stops;
        double systemSeconds;
        double microphoneSeconds;
    };
    const Case cases[] = {
        {"pause, microphone longer", false, 2.0, 2.4},
        {"pause, system longer", false, 2.4, 2.0},
        {"stop, microphone longer", true, 2.0, 2.4},
        {"stop, system longer", true, 2.4, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness;
        harness.settings->setValue("audioSource", "both");
        std::vector<double> lengths;
        harness.whisper().respond = [&lengths](const std::vector<float>& samples) {
            lengths.push_back(audibleSeconds(samples));
            return EngineOutput{QStringLiteral("segment"), QStringLiteral("en")};
        };
        auto model = harness.makeModel();
        ASSERT_TRUE(startListening(*model));
        FakeLiveCapture& system = *harness.capture(Channel::system);
        FakeLiveCapture& microphone = *harness.capture(Channel::microphone);

        // Two tones, their blocks interleaved as two captures deliver them, then the longer one
        // goes on alone for 0.4 s: less than the wait, so nothing of it is mixed yet.
        const std::vector<float> systemTone = speechThenSilence(c.systemSeconds, 0.0);
        const std::vector<float> microphoneTone = speechThenSilence(c.microphoneSeconds, 0.0);
        // The loop runs as long as the longer tone. Once the shorter tone is used up, only the
        // longer one keeps delivering, which is the 0.4 s tail.
        const size_t longest = std::max(systemTone.size(), microphoneTone.size());
        for (size_t at = 0; at < longest; at += captureBlock) {
            for (auto [capture, tone] : {std::pair{&system, &systemTone},
                                         std::pair{&microphone, &microphoneTone}}) {
                // This channel has no samples left at this offset.
                if (at >= tone->size()) continue;
                const size_t end = std::min(tone->size(), at + captureBlock);
                capture->deliver(std::vector<float>(tone->begin() + at, tone->begin() + end));
            }
        }
        // Every block reached the mixer before the capture ends.
        ASSERT_TRUE(runQueuedWork());
        // A level above zero shows the mixer has taken in the delivered blocks.
        ASSERT_GT(model->inputLevel(), 0.0f);

        if (c.stops) {
            model->stop();
            ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::idle; }));
        } else {
            model->pause();
            ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::paused; }));
        }
        // The segment must have reached the engine and the queue must be empty before the lengths
        // are counted.
        ASSERT_TRUE(waitUntil([&] { return !lengths.empty() && model->pendingSegments() == 0; }));
        ASSERT_EQ(lengths.size(), 1u);
        // One segment as long as the longer tone, for example 2.4 s, means the waiting tail was
        // mixed into the last segment rather than dropped.
        EXPECT_NEAR(lengths[0], std::max(c.systemSeconds, c.microphoneSeconds), 0.01);
    }
}

// A capture that fails while the start still waits for the other one: the start fails as a
// whole, whether it began listening or resumed it.
TEST(AppModelCapture, ACaptureFailingWhileTheStartIsUnderWayFailsTheStart)
{
    const CaptureError lost = CaptureError::streamLost(-1);
    // The same failure is tried on a first start from idle and on a resume from pause.
    for (const bool resuming : {false, true}) {
        SCOPED_TRACE(resuming ? "resume" : "first start");
        ControllerHarness harness;
        harness.settings->setValue("audioSource", "both");
        auto model = harness.makeModel();
        if (resuming) {
            ASSERT_TRUE(startListening(*model));
            model->pause();
            ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::paused; }));
        }
        const Phase before = model->phase();
        // After a resume the harness still holds the earlier microphone capture, so the new one is
        // detected by the count rising above the earlier count.
        const size_t earlierCaptures = harness.captures[Channel::microphone].size();
        // The microphone start is held until finishStart is called, which leaves the model still
        // starting.
        harness.heldStarts.insert(Channel::microphone);
        model->listen();
        ASSERT_TRUE(waitUntil(
            [&] { return harness.captures[Channel::microphone].size() > earlierCaptures; }));
        FakeLiveCapture* system = harness.capture(Channel::system);
        FakeLiveCapture* microphone = harness.capture(Channel::microphone);
        // The system capture fails while the microphone start is still held.
        system->onError(std::make_exception_ptr(lost));
        // The failure reaches the controller while the microphone's start still waits.
        ASSERT_TRUE(runQueuedWork());
        ASSERT_TRUE(model->isStarting());
        // Releasing the held start only now lets the start end after the failure has arrived.
        microphone->finishStart();

        ASSERT_TRUE(waitUntil([&] { return !model->isStarting(); }));
        // The phase goes back to what it was before listen, idle for a first start and paused for
        // a resume.
        EXPECT_EQ(model->phase(), before);
        EXPECT_EQ(model->errorBanner(),
                  QStringLiteral("System audio capture stopped: ") + lost.description());
        // Nothing records half-started.
        EXPECT_FALSE(harness.isRecording(Channel::system));
        EXPECT_FALSE(harness.isRecording(Channel::microphone));

        // The next start listens again and clears the banner.
        ASSERT_TRUE(startListening(*model));
        EXPECT_EQ(model->errorBanner(), std::nullopt);
        EXPECT_TRUE(harness.isRecording(Channel::system));
        EXPECT_TRUE(harness.isRecording(Channel::microphone));
    }
}

// No sound server answers: at the start of either source, or while listening. That is its own
// issue, not silent system audio, a withheld microphone or a generic error.
TEST(AppModelCapture, AnUnreachableSoundServerIsItsOwnIssue)
{
    struct Case {
        const char* name;
        const char* source;
        bool whileListening;
    };
    // Each case is reached either by a failed start or by an error raised while listening. The
    // unreachable server is expected to show only as soundServerIssue.
    const Case cases[] = {
        {"system audio start", "system", false},
        {"microphone access check", "microphone", false},
        {"microphone start", "microphone", false},
        {"both sources start", "both", false},
        {"lost while listening to system audio", "system", true},
        {"lost while listening to the microphone", "microphone", true},
    };
    const std::exception_ptr systemUnreachable =
        std::make_exception_ptr(CaptureError::serverUnreachable(-1));
    const std::exception_ptr microphoneUnreachable =
        std::make_exception_ptr(MicrophoneError::serverUnreachable());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness;
        harness.settings->setValue("audioSource", c.source);
        const QString name = c.name;
        // accessUnreachable is captured by reference, so resetting it before the second start
        // makes the access check grant.
        bool accessUnreachable = name == "microphone access check";
        AppModelServices services = harness.services();
        // The access check returns a finished future that holds either the unreachable exception
        // or a granted result.
        services.requestMicrophoneAccess = [&accessUnreachable, &microphoneUnreachable] {
            QPromise<MicrophoneAccess> promise;
            promise.start();
            if (accessUnreachable)
                promise.setException(microphoneUnreachable);
            else
                promise.addResult(MicrophoneAccess::granted);
            promise.finish();
            return promise.future();
        };
        // A server the access check could not reach leaves the authorisation undetermined.
        harness.microphoneAuthorization = MicrophoneAuthorization::notDetermined;
        // The model is built from the altered services rather than through makeModel, so that the
        // replaced access check is used.
        AppModel model(std::move(services));

        if (c.whileListening) {
            ASSERT_TRUE(startListening(model));
            // The failing channel is chosen from the case name.
            const bool system = name.contains("system");
            harness.capture(system ? Channel::system : Channel::microphone)
                ->onError(system ? systemUnreachable : microphoneUnreachable);
            ASSERT_TRUE(waitUntil([&] { return model.phase() == Phase::paused; }));
        } else {
            // The access-check case plants no start failure because its failure comes from the
            // access future. The microphone-start case fails only the microphone, and the system
            // and both cases fail the system start.
            if (name == "microphone start")
                harness.startFailures[Channel::microphone] = microphoneUnreachable;
            if (name != "microphone access check" && name != "microphone start")
                harness.startFailures[Channel::system] = systemUnreachable;
            model.listen();
            ASSERT_TRUE(waitUntil([&] { return !model.isStarting(); }));
            EXPECT_EQ(model.phase(), Phase::idle);
        }
        // The unreachable server raises only its own issue: no permission issue, microphone issue
        // or banner.
        EXPECT_TRUE(model.soundServerIssue());
        EXPECT_FALSE(model.permissionIssue());
        EXPECT_EQ(model.microphoneIssue(), std::nullopt);
        EXPECT_EQ(model.errorBanner(), std::nullopt);
        EXPECT_TRUE(waitUntil([&] {
            return !harness.isRecording(Channel::system)
                && !harness.isRecording(Channel::microphone);
        }));

        // Once the server answers again, listening starts and the issue is gone.
        accessUnreachable = false;
        ASSERT_TRUE(startListening(model));
        EXPECT_FALSE(model.soundServerIssue());
    }
}

// The meter follows what comes: silence brings it down, and so does nothing coming at all.
TEST(AppModelCapture, TheLevelFallsToZeroWhenSoundStops)
{
    // The level is expected to drop both after a block of silence and when nothing more is
    // delivered.
    for (const bool silenceFollows : {true, false}) {
        SCOPED_TRACE(silenceFollows ? "silence follows" : "nothing follows");
        ControllerHarness harness;
        auto model = harness.makeModel();
        ASSERT_TRUE(startListening(*model));
        FakeLiveCapture& capture = *harness.capture(Channel::system);
        // A 0.4 s tone is enough to raise the level above zero.
        deliverInBlocks(capture, speechThenSilence(0.4, 0.0));
        ASSERT_TRUE(waitUntil([&] { return model->inputLevel() > 0.0f; }));

        // One block of zeros is the silence that follows.
        if (silenceFollows) deliverInBlocks(capture, std::vector<float>(captureBlock, 0.0f));
        // Well above the 200 ms the level stands, for a loaded machine.
        EXPECT_TRUE(waitUntil([&] { return model->inputLevel() == 0.0f; }, 2000));
        // The level falling to zero does not end listening.
        EXPECT_EQ(model->phase(), Phase::listening);
    }
}
