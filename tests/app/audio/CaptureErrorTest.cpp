#include "app/audio/CaptureError.h"

#include <pulse/def.h>
#include <pulse/error.h>

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

// A person reads the sound server's reason in words, never its error number.
TEST(CaptureError, TellsTheSoundServersReasonInWords)
{
    const struct {
        const char* name;
        std::function<CaptureError(int)> make;
    } cases[] = {
        {"tap", &CaptureError::tapCreationFailed},
        {"stream", &CaptureError::aggregateCreationFailed},
        {"callback", &CaptureError::ioProcCreationFailed},
        {"start", &CaptureError::startFailed},
        {"lost", &CaptureError::streamLost},
    };
    const QRegularExpression number(QStringLiteral("\\d"));
    for (const auto& c : cases) {
        const CaptureError refused = c.make(PA_ERR_CONNECTIONREFUSED);
        EXPECT_EQ(refused.status(), PA_ERR_CONNECTIONREFUSED) << c.name;
        EXPECT_TRUE(refused.description().endsWith(QStringLiteral(": Connection refused.")))
            << refused.description().toStdString();
        // A number the sound server has no words for is not shown either.
        const QString unnamed = c.make(9999).description();
        EXPECT_FALSE(unnamed.contains(number)) << unnamed.toStdString();
        EXPECT_TRUE(unnamed.endsWith(QStringLiteral(": the sound server gave no reason.")))
            << unnamed.toStdString();
    }
}
