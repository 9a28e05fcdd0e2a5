#include "TestArchive.h"
#include "core/translationmodels/MarianArchiveUnpacker.h"
#include "core/translationmodels/MarianModelInstallError.h"

#include <QDir>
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
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// Unpacks the archive; the error it failed with, if any.
std::optional<MarianModelInstallError> unpackError(const QString& archive, const QString& folder)
{
    try {
        MarianArchiveUnpacker::unpack(archive, folder);
    } catch (const MarianModelInstallError& e) {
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
        FileSizeLimit limit(66000);
        error = unpackError(archive, folder);
    }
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
    ASSERT_TRUE(writeTestArchive(archive, {{QStringLiteral(":escaped/file"), "data"},
                                           {QStringLiteral(":link"), "file", true},
                                           {QStringLiteral(":folder/"), {}}}));
    const QString work = dir.filePath(QStringLiteral("work"));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work);
    const QString folder = dir.filePath(QStringLiteral("unpacked"));
    MarianArchiveUnpacker::unpack(archive, folder);
    QDir::setCurrent(previous);

    EXPECT_TRUE(QDir(work).isEmpty());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/:escaped/file")).isFile());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/:link")).isSymLink());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/:folder")).isDir());
}

// A link is made from the text up to its first NUL, so a target that hides ".." behind one must
// be refused like ".." itself.
TEST(MarianArchiveUnpacker, LinksThatLeadOutOfTheFolderAreRefused)
{
    for (const QByteArray& target :
         {QByteArray(".."), QByteArray("../outside"), QByteArray("/etc"),
          QByteArray("..\0inside", 8), QByteArray("sub\0/../..", 10)}) {
        SCOPED_TRACE(target.toStdString());
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("model.zip"));
        ASSERT_TRUE(writeTestArchive(archive, {{QStringLiteral("config.json"), "{}"},
                                               {QStringLiteral("up"), target, true}}));
        const QString folder = dir.filePath(QStringLiteral("unpacked"));
        const std::optional<MarianModelInstallError> error = unpackError(archive, folder);
        ASSERT_TRUE(error) << "the link was made";
        EXPECT_EQ(error->errorCase(), MarianModelInstallError::Case::invalidArchive);
        EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/up")).isSymLink());
    }
}
