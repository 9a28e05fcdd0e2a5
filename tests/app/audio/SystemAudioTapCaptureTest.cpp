/*
 * Tests capture of system audio from the monitor of the private sound server's output. Played
 * speech must come back as 16 kHz mono at its played level, in blocks of about 1280 samples, and
 * stereo must be averaged. The audio-detected and permission-suspected notices fire at most once
 * per start. Failures (no server, no output, a frozen server, a killed server, a removed output)
 * must surface as a CaptureError with the matching case. The fixture shares one server and one
 * synthesised clip across the suite. CaptureLog collects the callbacks, and eventually polls for
 * conditions.
 */
#include "app/audio/SystemAudioTapCapture.h"
#include "app/audio/SoundServer.h"

#include "app/audio/CaptureLog.h"
#include "app/audio/SignalCompare.h"
#include "app/audio/SpeechClip.h"
#include "app/audio/TonePlayer.h"
#include "support/PrivateSoundServer.h"
#include "support/ScopedEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <pulse/error.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

namespace {

// The capture looks for silence once per delivery, and suspects a missing permission after a
// dozen silent ones: this many deliveries give it two and a half chances.
constexpr std::size_t severalSilenceChecks = 30;

void connectLog(SystemAudioTapCapture& capture, CaptureLog& log)
{
    // Every callback feeds the shared log, so counts and samples can be checked after stop.
    capture.onSamples = [&log](std::vector<float> samples, float level) {
        log.addSamples(samples, level);
    };
    capture.onAudioDetected = [&log] { ++log.audioDetected; };
    capture.onPermissionSuspected = [&log] { ++log.permissionSuspected; };
    capture.onError = [&log](const CaptureError&) { log.addError(); };
}

// Record streams of clients (the server's own input "mic" records too).
class SystemAudioTapCaptureTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Starting the server and synthesising and converting speech are done once for the whole
        // suite instead of once per test.
        server = std::make_unique<PrivateSoundServer>();
        folder = std::make_unique<QTemporaryDir>();
        clip = std::make_unique<SpeechClip>(SpeechClip::make(
            folder->path(), "Every captured sample should reach the transcript unchanged."));
    }
    static void TearDownTestSuite()
    {
        // The objects are released in reverse order of creation: the clip before the folder
        // holding its files, and the server last.
        clip.reset();
        folder.reset();
        server.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(server->ready());
        ASSERT_FALSE(clip->reference.empty()) << "espeak-ng or sox failed";
        // Some tests mute the monitor on the shared server; unmuting it here keeps a later test
        // from hearing only silence.
        server->runTool("pactl", {"set-source-mute", "speakers.monitor", "0"});
    }

    static inline std::unique_ptr<PrivateSoundServer> server;
    static inline std::unique_ptr<QTemporaryDir> folder;
    static inline std::unique_ptr<SpeechClip> clip;
};

} // namespace

TEST_F(SystemAudioTapCaptureTest, DeliversPlayedSpeechAs16kHzMonoEvery80ms)
{
    CaptureLog log;
    SystemAudioTapCapture capture;
    connectLog(capture, log);
    // Waiting on start means the stream exists before anything is played.
    capture.start().waitForFinished();
    // Playing only after blocks arrive keeps the onset of the speech from being lost to a stream
    // still starting.
    ASSERT_TRUE(eventually([&] { return log.deliveredSeconds() > 0.2; })) << "the stream never ran";
    EXPECT_EQ(server->runTool("paplay", {clip->wavPath}), 0);
    // What the sink still held when the player returned, and some silence after it.
    const double playedBy = log.deliveredSeconds();
    // A further 0.4 s of delivered audio, counted on the stream's own clock, covers what remained
    // buffered.
    ASSERT_TRUE(eventually([&] { return log.deliveredSeconds() > playedBy + 0.4; }));
    capture.stop().waitForFinished();

    const std::vector<float> captured = log.samples();
    const std::vector<float>& played = clip->reference;
    // The onset threshold is 0.02; a radius of 800 samples is 50 ms at 16 kHz either side of the
    // onset match.
    const auto alignment = SignalCompare::align(captured, played, 0.02f, 800);
    EXPECT_GT(alignment.correlation, 0.9);

    // The speech lasts as long as it was played.
    const auto spokenFrom = SignalCompare::firstAbove(played, 0.02f);
    const auto spokenTo = SignalCompare::lastAbove(played, 0.02f);
    const auto heardFrom = SignalCompare::firstAbove(captured, 0.02f);
    const auto heardTo = SignalCompare::lastAbove(captured, 0.02f);
    ASSERT_TRUE(spokenFrom && spokenTo && heardFrom && heardTo);
    // 1600 samples is 0.1 s at 16 kHz.
    EXPECT_NEAR(double(*heardTo - *heardFrom), double(*spokenTo - *spokenFrom), 1600.0);

    // At the level it was played, over the spoken part both hold (a sink waking from idle may
    // swallow the first milliseconds of a stream).
    const std::ptrdiff_t playedFrom = std::max<std::ptrdiff_t>(*spokenFrom, -alignment.offset);
    const std::size_t length = *spokenTo - std::size_t(playedFrom);
    // This keeps the RMS window inside the captured samples.
    ASSERT_LE(std::size_t(playedFrom + alignment.offset) + length, captured.size());
    const double heardRms =
        SignalCompare::rms(captured.data() + playedFrom + alignment.offset, length);
    const double playedRms = SignalCompare::rms(played.data() + playedFrom, length);
    // The captured level must be within 15% of the played level.
    EXPECT_NEAR(heardRms / playedRms, 1.0, 0.15);

    // About 1280 samples a block, 80 ms of audio (the resampler hands out uneven blocks, not
    // fewer). The blocks' wall-clock spacing is left alone: a loaded machine delays them.
    const auto sizes = log.blockSizes();
    ASSERT_GT(sizes.size(), 20u);
    // The first block is left out: the mean covers blocks 1 onward, divided by size - 1.
    const double meanSize =
        double(std::accumulate(sizes.begin() + 1, sizes.end(), std::size_t(0))) /
        double(sizes.size() - 1);
    // 1280 is 16000 × 0.08; 64 samples is a 5% tolerance.
    EXPECT_NEAR(meanSize, 1280.0, 64.0);

    const auto levels = log.levels();
    // A peak level above 0.3 shows that the speech registered in the reported levels, not only in
    // the samples.
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.3f);
    // Exactly one notice, although many blocks carry speech: audio detection is announced once per
    // start.
    EXPECT_EQ(log.audioDetected, 1);
    EXPECT_EQ(log.errors, 0);
}

TEST_F(SystemAudioTapCaptureTest, AveragesTheOutputChannels)
{
    // One second of a stereo frame (0.5, 0.1) at the output's own format.
    const QString raw = folder->path() + "/stereo.f32";
    {
        // 48000 interleaved stereo frames make one second.
        std::vector<float> frames(2 * 48000);
        for (std::size_t i = 0; i < frames.size(); i += 2) {
            frames[i] = 0.5f;
            frames[i + 1] = 0.1f;
        }
        QFile file(raw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 4 bytes per float matches --format=float32le; the enclosing scope closes the file before
        // pacat reads it.
        file.write(reinterpret_cast<const char*>(frames.data()), qint64(frames.size() * 4));
    }
    CaptureLog log;
    SystemAudioTapCapture capture;
    connectLog(capture, log);
    capture.start().waitForFinished();
    EXPECT_EQ(server->runTool("pacat", {"--playback", "--raw", "--format=float32le",
                                        "--rate=48000", "--channels=2", raw}),
              0);
    // Only samples above 0.2 are kept, which drops the silence around the constant; 12000 of them
    // are 0.75 s at 16 kHz.
    const auto loud = [&] {
        std::vector<float> held;
        for (float v : log.samples())
            if (v > 0.2f)
                held.push_back(v);
        return held;
    };
    ASSERT_TRUE(eventually([&] { return loud().size() > 12000u; })) << loud().size();
    capture.stop().waitForFinished();

    std::vector<float> held = loud();
    std::nth_element(held.begin(), held.begin() + held.size() / 2, held.end());
    // The mono mean of 0.5 and 0.1 is 0.3; the median resists the few values on the ramps into and
    // out of the constant.
    EXPECT_NEAR(held[held.size() / 2], 0.3f, 0.002f);
}

TEST_F(SystemAudioTapCaptureTest, SuspectsPermissionOnceWhenSilentWhileAnotherProcessPlays)
{
    // With the monitor muted the capture receives silence while another process is playing, the
    // situation that leads it to suspect a missing permission.
    server->runTool("pactl", {"set-source-mute", "speakers.monitor", "1"});
    std::unique_ptr<QProcess> player(server->startTool("paplay", {clip->wavPath}));
    // Playing before the capture starts.
    ASSERT_TRUE(eventually(
        [&] { return !server->toolOutput("pactl", {"list", "short", "sink-inputs"}).trimmed().isEmpty(); }));

    CaptureLog log;
    SystemAudioTapCapture capture;
    connectLog(capture, log);
    capture.start().waitForFinished();
    ASSERT_TRUE(eventually([&] { return log.permissionSuspected > 0; }));
    // Once: more silent deliveries raise it no more.
    const std::size_t raisedAt = log.blockSizes().size();
    ASSERT_TRUE(eventually([&] { return log.blockSizes().size() > raisedAt + severalSilenceChecks; }));
    capture.stop().waitForFinished();
    player->kill();
    player->waitForFinished();

    EXPECT_EQ(log.permissionSuspected, 1);
    EXPECT_EQ(log.audioDetected, 0);
    // The suspicion does not stop delivery.
    EXPECT_FALSE(log.samples().empty()) << "silence is still delivered";
}

TEST_F(SystemAudioTapCaptureTest, NoSuspicionWhenNothingPlaysOrOnlyThisProcessPlays)
{
    CaptureLog log;
    SystemAudioTapCapture capture;
    connectLog(capture, log);
    capture.start().waitForFinished();
    // Silence with nothing playing anywhere is not taken as a missing permission.
    ASSERT_TRUE(eventually([&] { return log.blockSizes().size() > severalSilenceChecks; }));
    capture.stop().waitForFinished();
    EXPECT_EQ(log.permissionSuspected, 0);
    EXPECT_EQ(log.audioDetected, 0);

    // The monitor is muted again, but now only this process plays.
    server->runTool("pactl", {"set-source-mute", "speakers.monitor", "1"});
    TonePlayer ownPlayback;
    // No record stream is open, so the silence seen next comes from the muted monitor alone.
    ASSERT_EQ(server->recordStreams(), 0);
    // The count is taken after the first run, so the wait covers only the second run's deliveries.
    const std::size_t before = log.blockSizes().size();
    capture.start().waitForFinished();
    ASSERT_TRUE(eventually([&] { return log.blockSizes().size() > before + severalSilenceChecks; }));
    capture.stop().waitForFinished();
    EXPECT_EQ(log.permissionSuspected, 0);
    EXPECT_EQ(log.audioDetected, 0);
}

TEST_F(SystemAudioTapCaptureTest, StartTwiceRecordsOnceAndEachStartRearmsTheNotices)
{
    CaptureLog log;
    SystemAudioTapCapture capture;
    connectLog(capture, log);
    for (int run = 1; run <= 2; ++run) {
        capture.start().waitForFinished();
        // A second start while running adds no stream.
        capture.start().waitForFinished();
        EXPECT_EQ(server->recordStreams(), 1);
        std::unique_ptr<QProcess> player(server->startTool("paplay", {clip->wavPath}));
        EXPECT_TRUE(eventually([&] { return log.audioDetected >= run; }));
        capture.stop().waitForFinished();
        capture.stop().waitForFinished();
        player->kill();
        player->waitForFinished();
        EXPECT_EQ(server->recordStreams(), 0);
        // Exactly run notices: one per start, and never a second one within a run.
        EXPECT_EQ(log.audioDetected, run);
    }
}

TEST(SystemAudioTapCaptureFailure, StartWithoutServerThrowsAndLeavesNothingForTheNextStart)
{
    QTemporaryDir nowhere;
    // PULSE_SERVER names a socket in an empty temporary folder, so no server can answer.
    const ScopedEnvironment noServer("PULSE_SERVER", ("unix:" + nowhere.path() + "/none").toUtf8());
    SystemAudioTapCapture capture;
    try {
        capture.start().waitForFinished();
        FAIL() << "start succeeded without a sound server";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.errorCase(), CaptureError::Case::serverUnreachable);
        EXPECT_EQ(error.description(), SoundServer::unreachableDetail());
        // The error carries a nonzero sound-server status along with its text.
        EXPECT_NE(error.status(), 0);
    }

    PrivateSoundServer server;
    ASSERT_TRUE(server.ready());
    // A server now exists; start succeeding with one record stream shows the failed start left
    // nothing behind.
    capture.start().waitForFinished();
    EXPECT_EQ(server.recordStreams(), 1);
    capture.stop().waitForFinished();
}

TEST(SystemAudioTapCaptureFailure, ServerWithoutOutputFailsAtTheAggregateStep)
{
    // The false argument brings up a server without devices.
    PrivateSoundServer server(false);
    ASSERT_TRUE(server.ready());
    SystemAudioTapCapture capture;
    try {
        capture.start().waitForFinished();
        FAIL() << "start succeeded without an output";
    } catch (const CaptureError& error) {
        // Reaching the server works; the failure comes at the step that needs an output.
        EXPECT_EQ(error.errorCase(), CaptureError::Case::aggregateCreationFailed);
    }
}

TEST(SystemAudioTapCaptureFailure, FrozenServerFailsTheStartInsteadOfHanging)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.ready());
    // The server is frozen after it is ready, so connecting can begin but no answer comes; the
    // start must end with PA_ERR_TIMEOUT.
    server.freeze();
    SystemAudioTapCapture capture;
    try {
        capture.start().waitForFinished();
        ADD_FAILURE() << "start succeeded against a frozen server";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.errorCase(), CaptureError::Case::serverUnreachable);
        EXPECT_EQ(error.status(), PA_ERR_TIMEOUT);
    }
    // The frozen server is thawed before it goes out of scope.
    server.thaw();
}

TEST(SystemAudioTapCaptureFailure, VanishingServerIsReportedOnceThroughOnError)
{
    auto server = std::make_unique<PrivateSoundServer>();
    ASSERT_TRUE(server->ready());
    CaptureLog log;
    SystemAudioTapCapture capture;
    connectLog(capture, log);
    QString description;
    capture.onError = [&](const CaptureError& error) {
        description = error.description();
        log.addError();
    };
    capture.start().waitForFinished();
    // The server is killed only once delivery has begun, so the loss hits a running stream.
    ASSERT_TRUE(eventually([&] { return log.deliveredSeconds() > 0.2; }));
    server->kill();
    ASSERT_TRUE(eventually([&] { return log.errors > 0; }));
    // The report tore the connection down, so every callback of it had handed its report to
    // the capture's worker; the stop queues behind them.
    capture.stop().waitForFinished();
    EXPECT_EQ(log.errors, 1);
    EXPECT_EQ(description, SoundServer::unreachableDetail());
}

TEST(SystemAudioTapCaptureFailure, OutputRemovedWhileCapturingIsReportedOnceThroughOnError)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.ready());
    CaptureLog log;
    SystemAudioTapCapture capture;
    connectLog(capture, log);
    QString description;
    capture.onError = [&](const CaptureError& error) {
        description = error.description();
        log.addError();
    };
    capture.start().waitForFinished();
    ASSERT_TRUE(eventually([&] { return log.deliveredSeconds() > 0.2; }));
    // The output (and with it the monitor being recorded) goes away; the server stays.
    QString speakersModule;
    // Lines from pactl list short modules are tab-separated, with the module index first; the line
    // that loaded the sink named speakers gives the index to unload.
    for (const QString& line :
         server.toolOutput("pactl", {"list", "short", "modules"}).split('\n'))
        if (line.contains("sink_name=speakers"))
            speakersModule = line.section('\t', 0, 0);
    ASSERT_FALSE(speakersModule.isEmpty());
    ASSERT_EQ(server.runTool("pactl", {"unload-module", speakersModule}), 0);
    ASSERT_TRUE(eventually([&] { return log.errors > 0; }));
    EXPECT_THAT(description.toStdString(),
                ::testing::StartsWith("The sound server closed the audio stream: "));
    // The record stream is already gone before stop is called.
    EXPECT_EQ(server.recordStreams(), 0);

    // Torn down already: stop is harmless, and queues behind every report the lost stream's
    // callbacks handed over; there was one.
    capture.stop().waitForFinished();
    EXPECT_EQ(log.errors, 1);
    // Reloading the sink and making it the default again lets the next start succeed, showing that
    // the lost stream left nothing blocking it.
    ASSERT_EQ(server.runTool("pactl", {"load-module", "module-null-sink", "sink_name=speakers"}),
              0);
    server.runTool("pactl", {"set-default-sink", "speakers"});
    capture.start().waitForFinished();
    EXPECT_EQ(server.recordStreams(), 1);
    capture.stop().waitForFinished();
}
