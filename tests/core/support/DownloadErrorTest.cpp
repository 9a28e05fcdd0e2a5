/*
 * Checks that the not-enough-space message rounds to megabytes of 1,000,000 bytes, with the need
 * rounded up and the free space rounded down.
 */
#include "core/support/DownloadError.h"

#include <gtest/gtest.h>

// The figures never suggest the model would fit: what it needs rounds up, what is free down.
TEST(DownloadError, NotEnoughSpaceRoundsTheNeedUpAndTheRoomDown)
{
    struct Case {
        qint64 needed;
        qint64 available;
        const char* figures;
    };
    // For example, 3,500,000 needed gives 4 MB; 2,097,152 free gives 2 MB; 999,999 free gives 0
    // MB.
    const Case cases[] = {
        {3'500'000, 2'097'152, "needs 4 MB, 2 MB are free"},
        {2'000'001, 1'999'999, "needs 3 MB, 1 MB are free"},
        {5'000'000, 4'000'000, "needs 5 MB, 4 MB are free"},
        {1'000'000, 999'999, "needs 1 MB, 0 MB are free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.figures);
        const DownloadError error = DownloadError::notEnoughSpace(QStringLiteral("/models"), c.needed, c.available);
        EXPECT_EQ(error.errorCase(), DownloadError::Case::notEnoughSpace);
        EXPECT_EQ(error.description(),
                  QStringLiteral("Not enough free space in /models: the model %1.").arg(QLatin1String(c.figures)));
    }
}
