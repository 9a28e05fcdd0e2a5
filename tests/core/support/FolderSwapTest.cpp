/*
 * Tests FolderSwap::replace, which moves a staged folder into the place of an installed one.
 * Success leaves only the destination, holding the new contents. A failure in either move raises
 * FileSystemError, which names the destination and the failed move. The old contents are kept, the
 * staging folder stays where it was, and no backup folder remains.
 */
#include "core/support/FileSystemError.h"
#include "core/support/FolderSwap.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Everything in the folder but the given names.
QStringList othersIn(const QString& folder, const QStringList& names)
{
    // Hidden entries are listed too, so a leftover whose name begins with a dot would still be
    // counted.
    QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) left.removeAll(name);
    return left;
}

} // namespace

TEST(FolderSwap, ReplacesTheInstalledFolderAndLeavesNoBackup)
{
    QTemporaryDir root;
    const QString destination = root.filePath("model");
    ASSERT_TRUE(QDir().mkpath(destination));
    TestFiles::write(destination + "/weights", "old");
    ASSERT_TRUE(QDir().mkpath(root.filePath("staging")));
    TestFiles::write(root.filePath("staging/weights"), "new");

    FolderSwap::replace(root.filePath("staging"), destination);
    EXPECT_EQ(TestFiles::read(destination + "/weights"), "new");
    // Only the destination remains in the root: the staging folder was moved away and no backup
    // survived.
    EXPECT_EQ(othersIn(root.path(), {"model"}), QStringList());
}

// Either move of the swap can fail; the error says which one, and the installed folder stays.
TEST(FolderSwap, AFailedMoveIsNamedAndTheInstalledFolderIsKept)
{
    struct Case {
        const char* name;
        QString folderName;
        bool payloadExists;
        QString expected;
    };
    // A name that fits the file system, while its backup name (45 characters longer) does not.
    const QString longName(230, QLatin1Char('m'));
    // In the first case the staging folder is never created, so moving the new files in fails. In
    // the second case the move that sets the old folder aside fails.
    const Case cases[] = {
        {"new files missing", "model", false, "Could not move the new files into"},
        {"no room for the backup's name", longName, true, "aside to replace it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString destination = root.filePath(c.folderName);
        ASSERT_TRUE(QDir().mkpath(destination));
        TestFiles::write(destination + "/weights", "old");
        const QString payload = root.filePath("staging");
        if (c.payloadExists) {
            ASSERT_TRUE(QDir().mkpath(payload));
            TestFiles::write(payload + "/weights", "new");
        }

        try {
            FolderSwap::replace(payload, destination);
            ADD_FAILURE() << "the swap succeeded";
        } catch (const FileSystemError& error) {
            EXPECT_TRUE(error.description().contains(c.expected)) << error.description().toStdString();
            // The message must not begin as a failure to create a folder, since both cases fail at
            // a move.
            EXPECT_FALSE(error.description().startsWith("Could not create"));
            EXPECT_TRUE(error.description().contains(destination));
            EXPECT_TRUE(error.description().contains("kept")) << error.description().toStdString();
            EXPECT_EQ(error.path(), destination);
        }
        EXPECT_EQ(TestFiles::read(destination + "/weights"), "old");
        // No backup is left behind, and the new files wait where they were.
        QStringList expectedNames{c.folderName};
        if (c.payloadExists) expectedNames << "staging";
        EXPECT_EQ(othersIn(root.path(), expectedNames), QStringList());
    }
}
