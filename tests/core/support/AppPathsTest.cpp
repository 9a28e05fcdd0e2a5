/*
 * Tests where AppPaths puts each folder under a temporary home, and what ensureDirectories does on
 * first launch and on later launches. It creates the folders, stops at a path taken by a file, and
 * moves legacy models into the models folder or copies them across file systems. The paths are
 * recomputed on every call, so each test's TemporaryHome decides them.
 */
#include "core/support/AppPaths.h"
#include "core/support/FileSystemError.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// False both for a file and for a missing path.
bool isDir(const QString& path) { return QFileInfo(path).isDir(); }

class AppPathsTest : public ::testing::Test {
protected:
    TemporaryHome home;
};

} // namespace

TEST_F(AppPathsTest, LaysOutModelsUnderHomeAndDocumentsUnderDataHome)
{
    const QString root = home.path();
    EXPECT_EQ(AppPaths::dataDirectory(), root + "/.orvane");
    EXPECT_EQ(AppPaths::modelsDirectory(), root + "/.orvane/models");
    EXPECT_EQ(AppPaths::whisperDirectory(), root + "/.orvane/models/Whisper");
    EXPECT_EQ(AppPaths::marianDirectory(), root + "/.orvane/models/Marian");
    EXPECT_EQ(AppPaths::supportDirectory(), root + "/.local/share/Orvane");
    EXPECT_EQ(AppPaths::legacyModelsDirectory(), root + "/.local/share/Orvane/Models");
    EXPECT_EQ(AppPaths::dictionaryFile(), root + "/.local/share/Orvane/dictionary.json");
    EXPECT_EQ(AppPaths::transcriptFile(), root + "/.local/share/Orvane/transcript.json");
}

TEST_F(AppPathsTest, PathsFollowTheEnvironmentOnEveryCall)
{
    const QString before = AppPaths::supportDirectory();
    TemporaryHome other;
    // A second TemporaryHome changes the results, so paths are not cached.
    EXPECT_NE(AppPaths::supportDirectory(), before);
    EXPECT_EQ(AppPaths::modelsDirectory(), other.path() + "/.orvane/models");
}

TEST_F(AppPathsTest, FirstLaunchCreatesEveryFolderAndRepeatsHarmlessly)
{
    AppPaths::ensureDirectories();
    for (const QString& folder : {AppPaths::dataDirectory(), AppPaths::modelsDirectory(),
                                  AppPaths::whisperDirectory(), AppPaths::marianDirectory(),
                                  AppPaths::supportDirectory()}) {
        EXPECT_TRUE(isDir(folder)) << folder.toStdString();
    }
    // The legacy folder is only read from, never created.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::legacyModelsDirectory()));

    TestFiles::write(AppPaths::whisperDirectory() + "/keep.txt", "kept");
    // A second run must neither throw nor clear what is already in the folders.
    EXPECT_NO_THROW(AppPaths::ensureDirectories());
    EXPECT_EQ(TestFiles::read(AppPaths::whisperDirectory() + "/keep.txt"), "kept");
}

TEST_F(AppPathsTest, FileInPlaceOfModelsFolderStopsAtThatFolder)
{
    QDir().mkpath(AppPaths::dataDirectory());
    TestFiles::write(AppPaths::modelsDirectory(), "x");
    try {
        AppPaths::ensureDirectories();
        FAIL() << "expected a FileSystemError";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.path(), AppPaths::modelsDirectory());
        EXPECT_FALSE(error.description().isEmpty());
    }
    // Folders are made in order: the data folder exists and none after the blocked models folder
    // does.
    EXPECT_TRUE(isDir(AppPaths::dataDirectory()));
    EXPECT_FALSE(isDir(AppPaths::whisperDirectory()));
    EXPECT_FALSE(isDir(AppPaths::marianDirectory()));
    EXPECT_FALSE(isDir(AppPaths::supportDirectory()));
}

TEST_F(AppPathsTest, LegacyModelsMoveAndTheEmptyLegacyFolderGoes)
{
    const QString legacy = AppPaths::legacyModelsDirectory();
    TestFiles::write(legacy + "/Whisper/openai/model.safetensors", "weights");
    TestFiles::write(legacy + "/Marian/en-es/source.spm", "spm");
    TestFiles::write(legacy + "/.hidden", "h");

    AppPaths::ensureDirectories();

    EXPECT_EQ(TestFiles::read(AppPaths::whisperDirectory() + "/openai/model.safetensors"), "weights");
    EXPECT_EQ(TestFiles::read(AppPaths::marianDirectory() + "/en-es/source.spm"), "spm");
    // Loose entries at the legacy root, hidden ones included, land at the models root.
    EXPECT_EQ(TestFiles::read(AppPaths::modelsDirectory() + "/.hidden"), "h");
    // Once emptied, the legacy folder is removed.
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_TRUE(isDir(AppPaths::supportDirectory()));
}

TEST_F(AppPathsTest, ExistingModelWinsAndLegacyFolderStays)
{
    const QString legacy = AppPaths::legacyModelsDirectory();
    TestFiles::write(legacy + "/Whisper/old.bin", "old");
    TestFiles::write(legacy + "/Marian/m.bin", "m");
    TestFiles::write(AppPaths::whisperDirectory() + "/new.bin", "new");

    AppPaths::ensureDirectories();

    // Whisper already exists, so the legacy Whisper folder is left alone; Marian still moves, and
    // the legacy folder stays because it is not empty.
    EXPECT_EQ(TestFiles::read(legacy + "/Whisper/old.bin"), "old");
    EXPECT_FALSE(QFileInfo::exists(AppPaths::whisperDirectory() + "/old.bin"));
    EXPECT_EQ(TestFiles::read(AppPaths::whisperDirectory() + "/new.bin"), "new");
    EXPECT_EQ(TestFiles::read(AppPaths::marianDirectory() + "/m.bin"), "m");
    EXPECT_FALSE(QFileInfo::exists(legacy + "/Marian"));
}

TEST_F(AppPathsTest, EmptyLegacyFolderIsRemoved)
{
    QDir().mkpath(AppPaths::legacyModelsDirectory());
    AppPaths::ensureDirectories();
    EXPECT_FALSE(QFileInfo::exists(AppPaths::legacyModelsDirectory()));
    EXPECT_TRUE(isDir(AppPaths::modelsDirectory()));
}

// Home and the data folder on different file systems: entries cannot be moved, only copied.
TEST_F(AppPathsTest, AcrossFileSystemsLegacyModelsAreCopiedAndAFailedCopyLeavesNothing)
{
    QTemporaryDir otherFileSystem(QStringLiteral("/dev/shm/orvane-test-XXXXXX"));
    if (!otherFileSystem.isValid()) GTEST_SKIP() << "no second file system at /dev/shm";
    // The data home on /dev/shm puts the legacy folder on another file system than the models
    // folder.
    const ScopedEnvironment dataHome("XDG_DATA_HOME", QFile::encodeName(otherFileSystem.path()));

    const QString legacy = AppPaths::legacyModelsDirectory();
    TestFiles::write(legacy + "/Whisper/model.safetensors", "weights");
    TestFiles::write(legacy + "/Marian/en-es/source.spm", "spm");
    // A named pipe cannot be copied, so copying this folder fails halfway.
    ASSERT_EQ(mkfifo(QFile::encodeName(legacy + "/Marian/en-es/pipe").constData(), 0600), 0);

    AppPaths::ensureDirectories();

    EXPECT_EQ(TestFiles::read(AppPaths::modelsDirectory() + "/Whisper/model.safetensors"), "weights");
    // The source is still there, showing the Whisper folder was copied rather than moved.
    EXPECT_EQ(TestFiles::read(legacy + "/Whisper/model.safetensors"), "weights");
    // No half copy shadows the legacy folder; an empty Marian folder is created as usual.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::marianDirectory() + "/en-es"));
    EXPECT_EQ(TestFiles::read(legacy + "/Marian/en-es/source.spm"), "spm");
}
