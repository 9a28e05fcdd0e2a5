#include "core/support/PendingEvents.h"

#include <QCoreApplication>
#include <gmock/gmock.h>

// A QCoreApplication exists for the whole run so tests can spin an event loop (QCoro tasks,
// network replies, timers).
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    finishPendingEvents();
    return failed;
}
