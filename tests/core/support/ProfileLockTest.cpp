#include "support/Eventually.h"
#include "support/TemporaryHome.h"

#include "core/support/AppPaths.h"
#include "core/support/ProfileLock.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

TEST(ProfileLock, OneHolderAtATimeAndTheSecondLearnsWhoHoldsIt)
{
    TemporaryHome home;
    auto first = std::make_unique<ProfileLock>();
    ASSERT_TRUE(first->isHeld());
    EXPECT_FALSE(first->isHeldElsewhere());

    const ProfileLock second;
    EXPECT_FALSE(second.isHeld());
    EXPECT_TRUE(second.isHeldElsewhere());
    EXPECT_EQ(second.holder(), qint64(::getpid()));

    first.reset();
    const ProfileLock third;
    EXPECT_TRUE(third.isHeld());
}

TEST(ProfileLock, ALockLeftByAKilledProcessDoesNotBlockTheNextStart)
{
    TemporaryHome home;
    QDir().mkpath(AppPaths::supportDirectory());
    // Another process takes the profile's lock and is then killed, leaving its file behind. It
    // runs the command in its own process: a forked child holds the lock for a moment after
    // the parent is killed, until it closes its copy.
    QProcess holder;
    holder.start(QStringLiteral("flock"), {QStringLiteral("--no-fork"), ProfileLock::lockFile(),
                                           QStringLiteral("sleep"), QStringLiteral("60")});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(eventually([] { return ProfileLock().isHeldElsewhere(); }))
        << "flock never took the lock";

    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    ASSERT_TRUE(QFile::exists(ProfileLock::lockFile()));
    EXPECT_TRUE(ProfileLock().isHeld());
}
