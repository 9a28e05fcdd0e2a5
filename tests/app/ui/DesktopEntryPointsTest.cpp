#include "WindowHarness.h"

#include "app/support/InstanceActivation.h"
#include "app/ui/TrayIcon.h"

#include <QAction>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <future>

// A second start hands its files to the running window: every name arrives whole, however odd,
// and a start without files only brings the window forward.
TEST(DesktopEntryPoints, ASecondStartHandsItsFilesToTheRunningInstance)
{
    TemporaryHome home;
    InstanceActivation running;
    QSignalSpy requests(&running, &InstanceActivation::activationRequested);
    for (const QStringList& files :
         {QStringList{}, QStringList{QStringLiteral("/music/a talk.wav"),
                                     QStringLiteral("/tmp/line\nbreak%20and #hash.mp3"),
                                     QStringLiteral("/home/ü/語.flac")}}) {
        requests.clear();
        // The second start blocks on its socket, so it runs beside the event loop.
        std::future<bool> answered = std::async(std::launch::async, [&files] {
            return InstanceActivation::activateRunning(files);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == 1; }, 5000));
        EXPECT_EQ(requests[0][0].toStringList(), files);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }, 5000));
        EXPECT_TRUE(answered.get());
    }
}

// The tray's menu shows and hides the window, listens and stops, and holds the captions' switch;
// without a tray (as here, offscreen) nothing is put in one and the window is unchanged.
TEST(DesktopEntryPoints, TheTrayMenuDrivesTheWindowAndListening)
{
    WindowHarness h;
    h.start();
    TrayIcon tray(*h.model, *h.window);
    EXPECT_FALSE(tray.isShown());
    EXPECT_TRUE(tray.menu()->actions().contains(h.window->captionsAction()));

    emit tray.menu()->aboutToShow();
    EXPECT_EQ(tray.showHideAction()->text(), QStringLiteral("Hide Window"));
    tray.showHideAction()->trigger();
    EXPECT_FALSE(h.window->isVisible());
    EXPECT_EQ(tray.showHideAction()->text(), QStringLiteral("Show Window"));
    tray.showHideAction()->trigger();
    EXPECT_TRUE(h.window->isVisible());

    EXPECT_EQ(tray.listenAction()->text(), QStringLiteral("Listen"));
    tray.listenAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.model->phase() == AppModel::Phase::listening; }, 5000));
    EXPECT_EQ(tray.listenAction()->text(), QStringLiteral("Stop"));
    tray.listenAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.model->phase() == AppModel::Phase::idle; }, 5000));
    EXPECT_EQ(tray.listenAction()->text(), QStringLiteral("Listen"));
}
