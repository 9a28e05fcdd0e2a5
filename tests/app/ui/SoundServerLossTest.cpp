#include "WindowHarness.h"

#include "app/ui/content/BannerStack.h"
#include "app/ui/content/ControlPanel.h"
#include "app/ui/content/ErrorBanner.h"
#include "app/ui/widgets/ControlButton.h"
#include "app/ui/widgets/LevelMeter.h"
#include "support/Fixtures.h"
#include "support/PrivateSoundServer.h"

#include <QLabel>
#include <QProcess>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

// The sound server dies under a window that listens through the real captures: the window says
// why listening stopped, the message can be dismissed, and once the server is back the Resume
// button listens again and the meter follows what plays.
TEST(SoundServerLoss, TheWindowReportsTheStoppedCaptureAndListensAgainOnceTheServerIsBack)
{
    PrivateSoundServer server;
    ASSERT_TRUE(server.ready());
    WindowHarness h;
    AppModelServices services = h.controller.services();
    services.makeCapture = AppModelServices::standard().makeCapture;
    h.start(std::move(services));
    ControlPanel* panel = h.content().controlPanel();
    ErrorBanner* banner = h.content().banners()->errorBanner();
    LevelMeter* meter = panel->levelMeter();

    h.press(QKeySequence(Qt::CTRL | Qt::Key_L));
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }, 10000));
    EXPECT_TRUE(meter->isVisible());

    server.kill();
    ASSERT_TRUE(waitUntil([&] { return banner->isVisible(); }, 10000));
    EXPECT_TRUE(banner->message()->text().startsWith(
        QStringLiteral("System audio capture stopped: ")))
        << banner->message()->text().toStdString();
    EXPECT_GT(banner->message()->text().size(),
              QStringLiteral("System audio capture stopped: ").size());
    EXPECT_EQ(h.model->phase(), AppModel::Phase::paused);
    EXPECT_FALSE(meter->isVisible());

    QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_FALSE(h.model->errorBanner().has_value());

    server.restart();
    ASSERT_TRUE(server.ready());
    ASSERT_EQ(panel->currentRow(), ControlPanel::Row::active);
    ASSERT_EQ(panel->pauseButton()->title(), QStringLiteral("Resume"));
    QTest::mouseClick(panel->pauseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::listening; }, 10000));
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(meter->isVisible());
    EXPECT_EQ(meter->value(), 0.0f) << "nothing plays yet";

    // Sound played now reaches the meter through the new connection.
    std::unique_ptr<QProcess> tone(
        server.startTool(QStringLiteral("paplay"), {Fixtures::path("audio/en-digits-1.wav")}));
    EXPECT_TRUE(waitUntil([&] { return meter->value() > 0.0f && meter->shownFraction() > 0.0; },
                          10000));
    tone->waitForFinished(10000);

    QTest::mouseClick(panel->stopButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return h.model->phase() == AppModel::Phase::idle; }, 10000));
}
