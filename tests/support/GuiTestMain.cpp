#include "core/support/PendingEvents.h"

#include <QApplication>
#include <gmock/gmock.h>

// Widget tests run on the offscreen platform unless a display is asked for explicitly.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    finishPendingEvents();
    return failed;
}
