/*
 * Tests for MarianArchiveUnpacker::unpack. Each test builds a zip with writeTestArchive, unpacks
 * it into a temporary folder, and checks both the error raised and what ended up on disk.
 * FileSizeLimit lowers the process's file-size limit for one scope so that a write fails part way.
 * unpackError turns a thrown MarianModelInstallError into an optional, so tests can assert on its
 * case and text. The cases cover a short write, entry names that begin with a colon, links whose
 * targets leave the folder, and the size and file-name bounds passed in Limits.
 */
#include "TestArchive.h"
#include "core/translationmodels/MarianArchiveUnpacker.h"
#include "core/translationmodels/MarianModelInstallError.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace {

// Lowers the largest file this process may write, as a full disk would stop it.
class FileSizeLimit {
public:
    // Saves the current limits first so the destructor can put them back. SIGXFSZ is ignored
    // before the limit is lowered, because its default action ends the process; once it is
    // ignored, an over-limit write fails with an error that the unpacker has to notice. Only the
    // soft limit changes, and the hard limit stays as saved.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Puts back the saved limits and the earlier SIGXFSZ handler, so later tests write at full
    // size and an overrun again takes the handler that was there before.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    // Both the soft and hard limits as found at construction, restored whole by the destructor.
    rlimit saved_{};
    // Whatever std::signal returned for SIGXFSZ, reinstated on destruction.
    void (*previousHandler_)(int) = nullptr;
};

// Unpacks the archive; the error it failed with, if any.
std::optional<MarianModelInstallError> unpackError(const QString& archive, const QString& folder,
                                                   const MarianArchiveUnpacker::Limits& limits = {})
{
    // Only MarianModelInstallError is caught; any other exception escapes and fails the calling
    // test rather than being read as a result.
    try {
        MarianArchiveUnpacker::unpack(archive, folder, limits);
    } catch (const MarianModelInstallError& e) {
        // Returns a copy of the error, so the caller can still read its case and description after
        // the catch block ends.
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST(MarianArchiveUnpacker, AFileThatCannotBeWrittenInFullFailsTheUnpacking)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("model.zip"));
    // One whole 64 KiB block and a short tail: the tail is the part a file buffers until it is
    // closed.
    QByteArray weights(70000, Qt::Uninitialized);
    for (char& byte : weights) byte = char(QRandomGenerator::global()->bounded(256));
    ASSERT_TRUE(writeTestArchive(archive, {{QStringLiteral("model.safetensors"), weights}}));

    const QString folder = dir.filePath(QStringLiteral("unpacked"));
    std::optional<MarianModelInstallError> error;
    {
        // 66000 bytes lets the first 65536-byte block through but not the whole 70000, so only the
        // 4464-byte tail runs past the limit. The limit ends with this scope, before the
        // assertions run.
        FileSizeLimit limit(66000);
        error = unpackError(archive, folder);
    }
    // The unpack must notice the failed late write and throw; a normal return would leave a short
    // model file behind as if it were complete.
    ASSERT_TRUE(error) << "a truncated model file was reported as unpacked";
    EXPECT_EQ(error->errorCase(), MarianModelInstallError::Case::unzipFailed);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Could not unpack the model archive: ")))
        << error->what();
}

// Qt reads a path that starts with ":" as a resource path; such entry names must still land in
// the model folder, never in the working folder.
TEST(MarianArchiveUnpacker, NamesThatLookLikeResourcePathsStayInTheFolder)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("model.zip"));
    // The three entries are a file inside a colon-named folder, a link to "file" (the third field
    // set to true, checked below with isSymLink), and a folder entry marked by its trailing slash.
    ASSERT_TRUE(writeTestArchive(archive, {{QStringLiteral(":escaped/file"), "data"},
                                           {QStringLiteral(":link"), "file", true},
                                           {QStringLiteral(":folder/"), {}}}));
    const QString work = dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    // The working folder is switched to an empty one, so that any entry resolved against it
    // instead of the model folder shows up there. The previous folder is restored after unpacking.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work);
    const QString folder = dir.filePath(QStringLiteral("unpacked"));
    MarianArchiveUnpacker::unpack(archive, folder);
    QDir::setCurrent(previous);

    // An empty work folder shows that no entry, link or folder was created relative to the current
    // folder.
    EXPECT_TRUE(QDir(work).isEmpty());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/:escaped/file")).isFile());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/:link")).isSymLink());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/:folder")).isDir());
}

// A link is made from the text up to its first NUL, so a target that hides ".." behind one must
// be refused like ".." itself.
TEST(MarianArchiveUnpacker, LinksThatLeadOutOfTheFolderAreRefused)
{
    // Each target points above the folder or to an absolute path. The last two are built with an
    // explicit length so the byte array keeps its embedded NUL, which the plain char-pointer
    // constructor would stop at.
    for (const QByteArray& target :
         {QByteArray(".."), QByteArray("../outside"), QByteArray("/etc"),
          QByteArray("..\0inside", 8), QByteArray("sub\0/../..", 10)}) {
        SCOPED_TRACE(target.toStdString());
        // A fresh temporary folder for each target keeps a link left by one case from affecting
        // the next.
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("model.zip"));
        ASSERT_TRUE(writeTestArchive(archive, {{QStringLiteral("config.json"), "{}"},
                                               {QStringLiteral("up"), target, true}}));
        const QString folder = dir.filePath(QStringLiteral("unpacked"));
        const std::optional<MarianModelInstallError> error = unpackError(archive, folder);
        ASSERT_TRUE(error) << "the link was made";
        EXPECT_EQ(error->errorCase(), MarianModelInstallError::Case::invalidArchive);
        // Besides raising the error, the unpack must leave no link at the entry's path.
        EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/up")).isSymLink());
    }
}

// A digest proves which archive arrived, not what it unpacks to: a small archive of zeros may
// inflate to any size, and an archive may carry files no direction folder holds.
TEST(MarianArchiveUnpacker, LimitsBoundTheUnpackedSizeAndTheFilesKept)
{
    QTemporaryDir dir;
    // A ceiling of 1 << 20 = 1048576 unpacked bytes, and the only file names that are kept.
    const MarianArchiveUnpacker::Limits limits{1 << 20, {QStringLiteral("config.json"),
                                                         QStringLiteral("vocab.json"),
                                                         QStringLiteral("model.safetensors")}};
    // Sums the sizes of regular files in every subfolder, hidden ones included, for comparison
    // with maxTotalBytes.
    const auto folderSize = [](const QString& folder) {
        qint64 total = 0;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) total += QFileInfo(it.next()).size();
        return total;
    };

    const QString bomb = dir.filePath(QStringLiteral("bomb.zip"));
    // 8 << 20 is 8 MiB of zeros, eight times the limit. Zeros compress so well that the archive
    // itself stays under 1 MiB, as the next assertion checks.
    ASSERT_TRUE(writeTestArchive(bomb, {{QStringLiteral("en-es/config.json"), "{}"},
                                        {QStringLiteral("en-es/model.safetensors"),
                                         QByteArray(8 << 20, '\0')}}));
    ASSERT_LT(QFileInfo(bomb).size(), 1 << 20);
    const QString inflated = dir.filePath(QStringLiteral("inflated"));
    const std::optional<MarianModelInstallError> error = unpackError(bomb, inflated, limits);
    ASSERT_TRUE(error) << "an archive beyond its size limit was unpacked";
    EXPECT_EQ(error->errorCase(), MarianModelInstallError::Case::invalidArchive);
    // The folder may hold a partial unpack, but never more bytes than the limit allows.
    EXPECT_LE(folderSize(inflated), limits.maxTotalBytes);

    const QString stray = dir.filePath(QStringLiteral("stray.zip"));
    // Only config.json and vocab.json directly under en-es should survive. run.sh carries a name
    // not on the list, notes.txt sits outside any direction folder, the second config.json is in a
    // subfolder, and model.safetensors is a link rather than a file.
    ASSERT_TRUE(writeTestArchive(stray, {{QStringLiteral("en-es/config.json"), "{}"},
                                         {QStringLiteral("en-es/vocab.json"), "{\"a\": 0}"},
                                         {QStringLiteral("en-es/run.sh"), "#!/bin/sh"},
                                         {QStringLiteral("en-es/deeper/"), {}},
                                         {QStringLiteral("en-es/deeper/config.json"), "{}"},
                                         {QStringLiteral("en-es/model.safetensors"), "config.json", true},
                                         {QStringLiteral("notes.txt"), "hello"}}));
    const QString kept = dir.filePath(QStringLiteral("kept"));
    // Stray entries are dropped without an error, so this unpack succeeds.
    ASSERT_FALSE(unpackError(stray, kept, limits));
    QStringList found;
    // Hidden and system entries are listed too, so nothing that was kept escapes the comparison.
    QDirIterator it(kept, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(kept).relativeFilePath(it.next());
    // Sorting makes the comparison independent of the order the iterator visits entries in.
    found.sort();
    EXPECT_EQ(found, (QStringList{"en-es", "en-es/config.json", "en-es/vocab.json"}));
}
