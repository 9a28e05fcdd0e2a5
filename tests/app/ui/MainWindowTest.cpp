/*
 * Shows a bare MainWindow, checks its title and checks that closing it destroys it:
 * WA_DeleteOnClose only schedules a deferred delete, which flushing DeferredDelete events carries
 * out before the count.
 */
#include "app/ui/MainWindow.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

TEST(MainWindow, OpensAndClosesCleanly)
{
    auto* window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QSignalSpy destroyed(window, &QObject::destroyed);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvane"));
    EXPECT_TRUE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(destroyed.count(), 1);
}
