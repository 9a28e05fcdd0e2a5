#include "app/audio/MicrophoneCapture.h"

#include "app/audio/CaptureLog.h"
#include "app/audio/SignalCompare.h"
#include "app/audio/SpeechClip.h"
#include "support/PrivateSoundServer.h"
#include "support/ScopedEnvironment.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>

namespace {

void connectLog(MicrophoneCapture& capture, CaptureLog& log)
{
    capture.onSamples = [&log](std::vector<float> samples, float level) {
        log.addSamples(samples, level);
    };
    capture.onError = [&log](const MicrophoneError&) { log.addError(); };
}

// Record streams of clients (the server's own input "mic" records too).
template <typename F>
MicrophoneError::Case failureOf(F&& action)
{
    try {
        action();
    } catch (const MicrophoneError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no MicrophoneError";
    return MicrophoneError::Case::startFailed;
}

} // namespace

// The default input stands in for a microphone: the monitor of a 44.1 kHz stereo null sink.
TEST(MicrophoneCapture, DeliversTheInputAs16kHzMonoInNonEmptyBlocks)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.ready());
    QTemporaryDir folder;
    const SpeechClip clip =
        SpeechClip::make(folder.path(), "Testing the microphone, one two three.");
    ASSERT_FALSE(clip.reference.empty());

    CaptureLog log;
    MicrophoneCapture capture;
    connectLog(capture, log);
    capture.start();
    capture.start();
    EXPECT_EQ(server.recordStreams(), 1);
    EXPECT_EQ(server.runTool("paplay", {"--device=microphone", clip.wavPath}), 0);
    // What the input still held when the player returned, and some silence after it.
    const double playedBy = log.deliveredSeconds();
    ASSERT_TRUE(eventually([&] { return log.deliveredSeconds() > playedBy + 0.4; }));
    capture.stop();
    capture.stop();
    EXPECT_EQ(server.recordStreams(), 0);

    const auto captured = log.samples();
    const auto alignment = SignalCompare::align(captured, clip.reference, 0.02f, 800);
    EXPECT_GT(alignment.correlation, 0.9);
    const auto sizes = log.blockSizes();
    EXPECT_TRUE(std::none_of(sizes.begin(), sizes.end(), [](std::size_t n) { return n == 0; }));
    // At 16 kHz the speech lasts as long as the clip's.
    const auto spokenFrom = SignalCompare::firstAbove(clip.reference, 0.02f);
    const auto spokenTo = SignalCompare::lastAbove(clip.reference, 0.02f);
    const auto heardFrom = SignalCompare::firstAbove(captured, 0.02f);
    const auto heardTo = SignalCompare::lastAbove(captured, 0.02f);
    ASSERT_TRUE(spokenFrom && spokenTo && heardFrom && heardTo);
    EXPECT_NEAR(double(*heardTo - *heardFrom), double(*spokenTo - *spokenFrom), 1600.0);
    EXPECT_EQ(log.errors, 0);

    // A stopped capture starts again.
    capture.start();
    EXPECT_EQ(server.recordStreams(), 1);
    capture.stop();
}

TEST(MicrophoneCapture, FailsWithoutAnInputOrAServer)
{
    // No source at all, and only monitors (the server then makes an output's monitor the
    // default input, which would record what is played).
    for (const bool withDevices : {false, true}) {
        PrivateSoundServer server(withDevices);
        ASSERT_TRUE(server.ready());
        if (withDevices) {
            ASSERT_EQ(server.runTool("pactl", {"set-default-source", "speakers.monitor"}), 0);
        }
        MicrophoneCapture capture;
        try {
            capture.start();
            ADD_FAILURE() << "started without an input";
        } catch (const MicrophoneError& error) {
            EXPECT_EQ(error.errorCase(), MicrophoneError::Case::unavailable);
            EXPECT_EQ(error.description(), "No microphone is available for capture.");
        }
        EXPECT_EQ(server.recordStreams(), 0);
    }
    QTemporaryDir nowhere;
    const ScopedEnvironment noServer("PULSE_SERVER", ("unix:" + nowhere.path() + "/none").toUtf8());
    MicrophoneCapture capture;
    EXPECT_EQ(failureOf([&] { capture.start(); }), MicrophoneError::Case::serverUnreachable);
}

TEST(MicrophoneCapture, VanishingServerIsReportedOnceThroughOnError)
{
    auto server = std::make_unique<PrivateSoundServer>();
    ASSERT_TRUE(server->ready());
    CaptureLog log;
    MicrophoneCapture capture;
    connectLog(capture, log);
    QString description;
    capture.onError = [&](const MicrophoneError& error) {
        description = error.description();
        log.addError();
    };
    capture.start();
    server->kill();
    ASSERT_TRUE(eventually([&] { return log.errors > 0; }));
    EXPECT_EQ(description, MicrophoneError::serverUnreachable().description());

    // A restarted server is recorded again by the next start.
    server.reset();
    server = std::make_unique<PrivateSoundServer>();
    ASSERT_TRUE(server->ready());
    capture.start();
    EXPECT_EQ(server->recordStreams(), 1);
    // The new run delivers: the lost one's connection, whose every callback could report the
    // loss, is gone, and it reported once.
    ASSERT_TRUE(eventually([&] { return log.deliveredSeconds() > 0.2; }));
    EXPECT_EQ(log.errors, 1);
    capture.stop();
}

TEST(MicrophoneCapture, AccessFollowsTheSoundServersAnswer)
{
    {
        PrivateSoundServer server;
        ASSERT_TRUE(server.ready());
        EXPECT_EQ(MicrophoneCapture::authorizationStatus(), MicrophoneAuthorization::authorized);
        EXPECT_EQ(MicrophoneCapture::requestAccess().result(), MicrophoneAccess::granted);
        EXPECT_EQ(server.recordStreams(), 0) << "the probe stream is closed again";
    }
    QTemporaryDir nowhere;
    const ScopedEnvironment noServer("PULSE_SERVER", ("unix:" + nowhere.path() + "/none").toUtf8());
    // The pure status stays undetermined; the check before listening names the cause.
    EXPECT_EQ(MicrophoneCapture::authorizationStatus(), MicrophoneAuthorization::notDetermined);
    EXPECT_EQ(failureOf([] { MicrophoneCapture::requestAccess().result(); }),
              MicrophoneError::Case::serverUnreachable);
}
