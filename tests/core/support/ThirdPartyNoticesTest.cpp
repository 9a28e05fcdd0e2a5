/*
 * Tests how ThirdPartyNotices reads a markdown notices file, turns it into display text, and falls
 * back to missingText when the file is absent or is not valid UTF-8. The tests call static
 * functions only. text(path) reads and decodes the file, displayText reformats it, and the last
 * test reads the notices that the build ships by default.
 */
#include "core/support/ThirdPartyNotices.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ThirdPartyNotices, DisplayTextRendersHeadingsAndDropsBold)
{
    const QString markdown = QStringLiteral(
        "# Notices\n\n## Whisper\nThe **MIT** licence.\n### deeper\n#not a heading\n  ## indented\n");
    // Only "# " and "## " at the very start of a line become upper-cased headings. Deeper levels,
    // a marker with no blank after it, and an indented marker stay as written. Every "**" pair is
    // dropped.
    EXPECT_EQ(ThirdPartyNotices::displayText(markdown),
              QStringLiteral("NOTICES\n\nWHISPER\nThe MIT licence.\n### deeper\n#not a heading\n"
                             "  ## indented\n"));
    // Markers inside bold are removed first, so "**## x**" becomes a heading.
    EXPECT_EQ(ThirdPartyNotices::displayText(QStringLiteral("**## Marian**")), QStringLiteral("MARIAN"));
}

TEST(ThirdPartyNotices, MissingOrUnreadableFileGivesTheNote)
{
    QTemporaryDir dir;
    EXPECT_EQ(ThirdPartyNotices::text(dir.filePath(QStringLiteral("none.md"))),
              ThirdPartyNotices::missingText());
    EXPECT_TRUE(ThirdPartyNotices::missingText().startsWith(
        QStringLiteral("Third-party notices are missing from this build.\n\nModels: ")));

    QFile bad(dir.filePath(QStringLiteral("bad.md")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("caf\xff\n");
    bad.close();
    // One byte that is not valid UTF-8 makes the whole file count as unreadable, so the result is
    // the missing note rather than partly decoded text.
    EXPECT_EQ(ThirdPartyNotices::text(bad.fileName()), ThirdPartyNotices::missingText());

    QFile good(dir.filePath(QStringLiteral("good.md")));
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write("# Caf\xc3\xa9\n");
    good.close();
    EXPECT_EQ(ThirdPartyNotices::text(good.fileName()), QStringLiteral("# Café\n"));
}

TEST(ThirdPartyNotices, BuildCarriesTheNoticesFile)
{
    const QString notices = ThirdPartyNotices::text();
    ASSERT_NE(notices, ThirdPartyNotices::missingText());
    const QString shown = ThirdPartyNotices::displayText(notices);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("THIRD-PARTY NOTICES\n"))) << shown.left(40).toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("\nMODELS\n")));
    EXPECT_FALSE(shown.contains(QStringLiteral("**")));
}
