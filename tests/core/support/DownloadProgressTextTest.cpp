/*
 * Checks the one-line download progress text. It gives the percentage of the total size, then the
 * rate and time left once enough time has passed. A byte-count variant is for use beside a bar
 * that already shows the percentage.
 */
#include "core/support/DownloadProgressText.h"

#include <gtest/gtest.h>

TEST(DownloadProgressText, SaysHowFarHowFastAndHowLong)
{
    struct Case {
        double fraction, start;
        qint64 total;
        double seconds;
        const char* text;
    };
    // Worked case: 0.42 of 315 MB in 42 s is 132.3 MB, or 3.15 MB/s, and the 182.7 MB left take 58
    // s. Percentages truncate (0.999 gives 99%), and a fraction past 1 reads as 100% with no rate.
    const Case cases[] = {
        {0.0, 0.0, 315'000'000, 0.0, "0% of 315 MB"},
        // Within the first second no rate is promised.
        {0.05, 0.0, 315'000'000, 0.5, "5% of 315 MB"},
        {0.42, 0.0, 315'000'000, 42.0, "42% of 315 MB, 3.1 MB/s, 0:58 left"},
        // A resumed download counts only what this run fetched.
        {0.60, 0.50, 100'000'000, 10.0, "60% of 100 MB, 1.0 MB/s, 0:40 left"},
        {0.01, 0.0, 1'946'000'000, 100.0, "1% of 1,946 MB, 0.2 MB/s, 2:45:00 left"},
        {0.999, 0.0, 800'000, 2.0, "99% of 0.8 MB, 0.4 MB/s, 0:01 left"},
        {1.0, 0.0, 315'000'000, 60.0, "100% of 315 MB"},
        {1.7, 0.0, 315'000'000, 60.0, "100% of 315 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadProgressText::describe(c.fraction, c.start, c.total, c.seconds).toStdString(), c.text)
            << c.fraction << " at " << c.seconds << " s";

    // Beside a bar that shows the percentage: the bytes instead.
    EXPECT_EQ(DownloadProgressText::transferred(0.42, 0.0, 315'000'000, 42.0), "132 of 315 MB, 3.1 MB/s, 0:58 left");
    EXPECT_EQ(DownloadProgressText::transferred(0.5, 0.0, 800'000, 0.5), "0.4 of 0.8 MB");
    // A fraction of 0.999 of 1,946 MB is 1,944.05 MB, shown as 1,944; at 0.2 s no rate is added.
    EXPECT_EQ(DownloadProgressText::transferred(0.999, 0.0, 1'946'000'000, 0.2), "1,944 of 1,946 MB");
}
