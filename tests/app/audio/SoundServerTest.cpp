#include "app/audio/SoundServer.h"
#include "support/PrivateSoundServer.h"
#include "support/ScopedEnvironment.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// The launch's question: a running server answers; a socket nobody listens on does not.
TEST(SoundServer, IsReachableOnlyWhereAServerAnswers)
{
    {
        PrivateSoundServer sound;
        ASSERT_TRUE(sound.ready());
        EXPECT_TRUE(SoundServer::isReachable());
    }
    QTemporaryDir nowhere;
    const ScopedEnvironment noServer("PULSE_SERVER", "unix:" + nowhere.filePath("none").toUtf8());
    EXPECT_FALSE(SoundServer::isReachable());
}
