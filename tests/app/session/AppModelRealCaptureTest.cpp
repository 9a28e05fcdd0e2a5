#include "ListeningTestSupport.h"

#include "support/PrivateSoundServer.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ListeningTest;

// The real captures behind the controller, on a sound server of the test's own: speech played
// into an output reaches the engine through capture, resampling, mixer and segmenter.
TEST(AppModelRealCapture, PlayedSpeechReachesTheEngineForEverySource)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.ready());
    QTemporaryDir folder;
    const QString speech = folder.path() + "/speech.wav";
    const QString words = QStringLiteral("Every word we say should reach the transcript.");
    ASSERT_EQ(QProcess::execute("espeak-ng", {"-w", speech, words}), 0);

    struct Case {
        AudioSource source;
        // The null sink the speech is played into: "speakers" is the default output,
        // "microphone" feeds the default input.
        const char* sink;
    };
    // With both sources the speech comes through the microphone while system audio carries
    // the output's silence, so the two real captures are summed.
    for (const Case& c : {Case{AudioSource::system, "speakers"},
                          Case{AudioSource::microphone, "microphone"},
                          Case{AudioSource::both, "microphone"}}) {
        SCOPED_TRACE(c.source.rawValue().toStdString());
        ControllerHarness harness;
        const AppModelServices real = AppModelServices::standard();
        AppModelServices services = harness.services();
        services.makeCapture = real.makeCapture;
        services.requestMicrophoneAccess = real.requestMicrophoneAccess;
        services.microphoneAuthorization = real.microphoneAuthorization;
        float loudest = 0.0f;
        harness.whisper().respond = [&loudest](const std::vector<float>& samples) {
            loudest = std::max(loudest, peak(samples));
            return EngineOutput{QStringLiteral("heard %1 samples").arg(samples.size()),
                                QStringLiteral("en")};
        };
        AppModel model(services);
        model.setAudioSource(c.source);

        ASSERT_TRUE(startListening(model)) << model.errorBanner().value_or("").toStdString();
        EXPECT_EQ(model.errorBanner(), std::nullopt);
        std::unique_ptr<QProcess> player(
            server.startTool("paplay", {QStringLiteral("--device=") + c.sink, speech}));
        // Played through, and heard to its end: the quiet after it closes the segment.
        float meterPeak = 0.0f;
        ASSERT_TRUE(waitUntil(
            [&] {
                meterPeak = std::max(meterPeak, model.inputLevel());
                return player->state() == QProcess::NotRunning && model.segmentCount() >= 1;
            },
            20000));
        model.stop();
        ASSERT_TRUE(waitUntil([&] { return model.phase() == Phase::idle; }, 10000));

        EXPECT_GT(meterPeak, 0.3f);
        EXPECT_GE(model.segmentCount(), 1);
        EXPECT_GT(loudest, 0.05f);
        EXPECT_EQ(model.inputLevel(), 0.0f);
    }
}
