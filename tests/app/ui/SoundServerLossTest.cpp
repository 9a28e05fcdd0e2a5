#include "WindowHarness.h"

#include "app/audio/SoundServer.h"
#include "app/ui/content/BannerStack.h"
#include "app/ui/content/ControlPanel.h"
#include "app/ui/content/ErrorBanner.h"
#include "app/ui/content/PermissionBanner.h"
#include "app/ui/widgets/ControlButton.h"
#include "app/ui/widgets/LevelMeter.h"
#include "support/Fixtures.h"
#include "support/PrivateSoundServer.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

// A window that listens through the real captures while the sound server is down at the start
// and dies in the middle: each time the window names the server as the cause, not silent system
// audio or a generic error; Retry listens again once the server is back, and the meter follows
// what plays.
TEST(SoundServerLoss, TheWindowNamesTheServerAndRetryListensAgainOnceItIsBack)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.ready());
    WindowHarness h;
    AppModelServices services = h.controller.services();
    services.makeCapture = AppModelServices::standard().makeCapture;
    h.start(std::move(services));
    ControlPanel* panel = h.content().controlPanel();
    BannerStack* banners = h.content().banners();
    PermissionBanner* serverBanner = banners->soundServerBanner();
    LevelMeter* meter = panel->levelMeter();
    const auto showsOnlyTheServerBanner = [&] {
        EXPECT_TRUE(serverBanner->isVisible());
        EXPECT_EQ(serverBanner->title()->text(), QStringLiteral("Sound server not reachable"));
        EXPECT_EQ(serverBanner->detail()->text(), SoundServer::unreachableDetail());
        EXPECT_FALSE(serverBanner->settingsButton()->isVisible());
        EXPECT_FALSE(banners->systemAudioBanner()->isVisible());
        EXPECT_FALSE(banners->errorBanner()->isVisible());
    };

    // No server when listening starts.
    server.kill();
    h.press(QKeySequence(Qt::CTRL | Qt::Key_L));
    ASSERT_TRUE(waitUntil([&] { return serverBanner->isVisible(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return !h.model->isStarting(); }, 10000));
    showsOnlyTheServerBanner();
    EXPECT_EQ(h.model->phase(), AppModel::Phase::idle);

    server.restart();
    ASSERT_TRUE(server.ready());
    QTest::mouseClick(serverBanner->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }, 10000));
    EXPECT_FALSE(serverBanner->isVisible());
    EXPECT_TRUE(meter->isVisible());

    // The server dies while listening.
    server.kill();
    ASSERT_TRUE(waitUntil([&] { return serverBanner->isVisible(); }, 10000));
    showsOnlyTheServerBanner();
    EXPECT_EQ(h.model->phase(), AppModel::Phase::paused);
    EXPECT_FALSE(meter->isVisible());

    // Retry while it is still gone brings the banner back.
    QTest::mouseClick(serverBanner->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !h.model->isStarting() && serverBanner->isVisible(); },
                          10000));
    EXPECT_EQ(h.model->phase(), AppModel::Phase::paused);

    server.restart();
    ASSERT_TRUE(server.ready());
    QTest::mouseClick(serverBanner->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }, 10000));
    EXPECT_FALSE(serverBanner->isVisible());
    EXPECT_TRUE(meter->isVisible());
    EXPECT_EQ(meter->value(), 0.0f) << "nothing plays yet";

    // Sound played now reaches the meter through the new connection.
    std::unique_ptr<QProcess> tone(
        server.startTool(QStringLiteral("paplay"), {Fixtures::path("audio/en-digits-1.wav")}));
    EXPECT_TRUE(waitUntil([&] { return meter->value() > 0.0f && meter->shownFraction() > 0.0; },
                          10000));
    tone->waitForFinished(10000);
    // Playback ended: the meter does not stay at its last level.
    EXPECT_TRUE(waitUntil([&] { return meter->value() == 0.0f; }, 5000));

    QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::idle; }, 10000));
}
