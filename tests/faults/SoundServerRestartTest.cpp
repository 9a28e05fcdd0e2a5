#include "support/Fixtures.h"
#include "support/PrivateSoundServer.h"
#include "support/controller/ControllerHarness.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <memory>

// The sound server vanishes while the controller listens through the real captures: the loss
// is reported as the server being unreachable, and once the server is back listening starts
// again without a restart.
TEST(SoundServerRestart, ListeningStartsAgainAfterTheServerCameBack)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.ready());
    ControllerHarness harness;
    AppModelServices services = harness.services();
    services.makeCapture = AppModelServices::standard().makeCapture;
    AppModel model(std::move(services));

    model.listen();
    ASSERT_TRUE(waitUntil([&] { return model.phase() == AppModel::Phase::listening; }));

    server.kill();
    ASSERT_TRUE(waitUntil([&] { return model.soundServerIssue(); }, 10000));
    EXPECT_FALSE(model.errorBanner().has_value());
    EXPECT_FALSE(model.permissionIssue());
    EXPECT_EQ(model.phase(), AppModel::Phase::paused);

    server.restart();
    ASSERT_TRUE(server.ready());
    model.listen();
    ASSERT_TRUE(waitUntil([&] { return model.phase() == AppModel::Phase::listening; }, 10000));
    EXPECT_FALSE(model.soundServerIssue());

    // Sound played now reaches the meter through the new connection.
    std::unique_ptr<QProcess> tone(
        server.startTool("paplay", {Fixtures::path("audio/en-digits-1.wav")}));
    EXPECT_TRUE(waitUntil([&] { return model.inputLevel() > 0.0f; }, 10000));
    tone->waitForFinished(10000);
    model.stop();
    EXPECT_TRUE(waitUntil([&] { return model.phase() == AppModel::Phase::idle; }, 10000));
}
