#include "ListeningTestSupport.h"

#include "app/audio/CaptureError.h"
#include "app/audio/MicrophoneError.h"

#include <gtest/gtest.h>

using namespace ListeningTest;

namespace {

// Peaks of the segments the engine received, in order.
std::vector<float>& recordPeaks(ControllerHarness& harness)
{
    static std::vector<float> peaks;
    peaks.clear();
    harness.whisper().respond = [](const std::vector<float>& samples) {
        peaks.push_back(peak(samples));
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
    for (size_t at = 0; at < voice.size(); at += captureBlock) {
        const size_t end = std::min(voice.size(), at + captureBlock);
        system.deliver(std::vector<float>(voice.begin() + at, voice.begin() + end));
        microphone.deliver(std::vector<float>(voice.begin() + at, voice.begin() + end));
    }
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 1; }));
    ASSERT_EQ(peaks.size(), 1u);
    // Summed in step the 0.3 tone peaks at 0.6; one after the other it would stay at 0.3.
    EXPECT_NEAR(peaks[0], 0.6f, 0.01f);
}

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
    EXPECT_NEAR(peaks[0], 0.3f, 0.01f);
}

TEST(AppModelCapture, MicrophoneOnlyStartFailuresFollowTheAuthorization)
{
    struct Case {
        const char* name;
        MicrophoneAccess access;
        bool startFails;
        MicrophoneAuthorization status;
        std::optional<MicrophoneAccess> issue;
        bool banner;
        int microphoneStarts;
    };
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
        model->listen();
        ASSERT_TRUE(waitUntil([&] { return !model->isStarting(); }));
        spinEvents(20);
        EXPECT_EQ(model->phase(), Phase::idle);
        EXPECT_EQ(model->microphoneIssue(), c.issue);
        EXPECT_EQ(model->errorBanner().has_value(), c.banner);
        EXPECT_EQ(int(harness.captures[Channel::microphone].size()), c.microphoneStarts);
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
    ASSERT_TRUE(waitUntil([&] { return model->microphoneIssue() == MicrophoneAccess::refused; }));
    ASSERT_TRUE(waitUntil([&] { return !model->isStarting(); }));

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
        spinEvents(300);

        harness.capture(c.failing)->onError(c.error);
        ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::paused; }));
        EXPECT_EQ(model->errorBanner(), c.banner);
        const double elapsed = model->elapsed();
        EXPECT_GT(elapsed, 0.2);
        // The capture that still worked stops as well: nothing records while paused.
        ASSERT_TRUE(waitUntil([&] {
            return !harness.isRecording(Channel::system)
                && !harness.isRecording(Channel::microphone);
        }));
        spinEvents(250);
        EXPECT_EQ(model->elapsed(), elapsed);
        EXPECT_EQ(model->inputLevel(), 0.0f);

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
    capture.onPermissionSuspected();
    ASSERT_TRUE(waitUntil([&] { return model->permissionIssue(); }));
    capture.onAudioDetected();
    ASSERT_TRUE(waitUntil([&] { return !model->permissionIssue(); }));
}

TEST(AppModelCapture, SamplesOfAChannelTheSourceDoesNotUseAreNotTranscribed)
{
    ControllerHarness harness;
    harness.settings->setValue("audioSource", "both");
    auto model = harness.makeModel();
    ASSERT_TRUE(startListening(*model));
    // Switched while running: the microphone keeps delivering but only system audio counts.
    model->setAudioSource(AudioSource::system);
    speak(*harness.capture(Channel::microphone), 2.0);
    spinEvents(100);
    EXPECT_EQ(model->inputLevel(), 0.0f);
    speak(*harness.capture(Channel::system), 2.0);
    ASSERT_TRUE(waitUntil([&] { return model->segmentCount() == 1; }));
}
