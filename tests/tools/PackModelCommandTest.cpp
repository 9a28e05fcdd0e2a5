/*
 * Tests the pack-model subcommand, which packs a Marian direction folder into a zip archive and
 * prints the archive's catalog entry as JSON on standard output. SetUp builds a complete en-es
 * folder by unpacking the flat fixture archive and validating the result with
 * MarianModelInstaller. pack runs the CLI binary named by ORVANE_CLI directly through QProcess,
 * and entryNames reads an archive's entry names with libzip. The tests check the entry list, size
 * and digest, a round trip through the installer's unpack, payloadRoot and validate,
 * byte-identical repacking, and the refusals with status 1 or 2.
 */
#include "core/translationmodels/MarianArchiveUnpacker.h"
#include "core/translationmodels/MarianModelInstaller.h"
#include "support/Fixtures.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <zip.h>

namespace {

struct PackResult {
    int status;
    // Standard output stays as raw bytes because it is parsed as a JSON document.
    QByteArray out;
    QString err;
};

class PackModelCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A complete direction folder: the model files of the flat fixture archive.
        ASSERT_TRUE(QDir().mkpath(model));
        MarianArchiveUnpacker::unpack(
            Fixtures::path(QStringLiteral("translation-archives/archives/en-es-flat/model.zip")), model);
        MarianModelInstaller::validate(model);
    }

    PackResult pack(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral(ORVANE_CLI), QStringList{"pack-model"} + arguments);
        // ASSERT_* cannot be used in a function that returns a value, so a timeout is recorded as
        // a failure and whatever output exists is still returned.
        EXPECT_TRUE(process.waitForFinished(30000));
        // A crash gives -1, so it can never pass for one of the exit statuses 0, 1 or 2 that the
        // tests expect.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), QString::fromUtf8(process.readAllStandardError())};
    }

    // Names come back in the archive's own order, so comparing whole lists also checks that order.
    // If the archive cannot be opened the list is empty.
    static QStringList entryNames(const QString& archivePath)
    {
        QStringList names;
        int error = 0;
        zip_t* archive = zip_open(archivePath.toLocal8Bit().constData(), ZIP_RDONLY, &error);
        if (!archive) return names;
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
            names << QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
        // zip_discard closes the read-only archive without writing anything back.
        zip_discard(archive);
        return names;
    }

    QTemporaryDir dir;
    // dir is declared before model, so it already exists when this path is built. The folder's
    // last name is the direction, which pack-model requires.
    QString model = dir.filePath(QStringLiteral("work/en-es"));
};

} // namespace

TEST_F(PackModelCommand, PacksOneTopLevelFolderAndPrintsTheCatalogEntry)
{
    // Neither hidden files nor the prepared-weights cache belong in a published archive.
    QDir(model).mkpath(QStringLiteral("Compiled"));
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(model + QStringLiteral("/Compiled/cache.bin")).open(QIODevice::WriteOnly);
    QFile(model + QStringLiteral("/.DS_Store")).open(QIODevice::WriteOnly);

    const QString output = dir.filePath(QStringLiteral("model.zip"));
    const PackResult result = pack({model, output});
    ASSERT_EQ(result.status, 0) << result.err.toStdString();

    QFile archive(output);
    ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
    const QByteArray bytes = archive.readAll();
    const QJsonObject entry = QJsonDocument::fromJson(result.out).object();
    EXPECT_EQ(entry.value("direction").toString(), QStringLiteral("en-es"));
    // byteSize and sha256 must describe exactly the bytes written to the output file.
    EXPECT_EQ(entry.value("byteSize").toInteger(), bytes.size());
    EXPECT_EQ(entry.value("sha256").toString(),
              TestFiles::sha256(bytes));

    // One top-level "en-es/" folder entry comes first, followed by the six model files. The
    // Compiled cache and .DS_Store added above do not appear.
    EXPECT_EQ(entryNames(output),
              (QStringList{"en-es/", "en-es/config.json", "en-es/marian-config.json",
                           "en-es/model.safetensors", "en-es/source.spm", "en-es/target.spm",
                           "en-es/vocab.json"}));

    // What the installer would do with it: one payload folder with every model file.
    const QString unpacked = dir.filePath(QStringLiteral("unpacked"));
    QDir().mkpath(unpacked);
    MarianArchiveUnpacker::unpack(output, unpacked);
    // payloadRoot finds the model folder inside the unpacked tree, which here is the single en-es
    // folder.
    const QString payload = MarianModelInstaller::payloadRoot(unpacked);
    EXPECT_NO_THROW(MarianModelInstaller::validate(payload));
    QFile original(model + QStringLiteral("/model.safetensors"));
    QFile copy(payload + QStringLiteral("/model.safetensors"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), copy.readAll());

    // Packing again gives the same archive, so published digests can be reproduced.
    const PackResult again = pack({model, dir.filePath(QStringLiteral("again.zip"))});
    ASSERT_EQ(again.status, 0);
    EXPECT_EQ(QJsonDocument::fromJson(again.out).object().value("sha256"), entry.value("sha256"));
}

TEST_F(PackModelCommand, RefusesIncompleteOrMisnamedFolders)
{
    const QString output = dir.filePath(QStringLiteral("model.zip"));

    // Without target.spm the folder is refused with status 1, and no output file is created.
    QFile::remove(model + QStringLiteral("/target.spm"));
    PackResult result = pack({model, output});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("is missing target.spm"))) << result.err.toStdString();
    EXPECT_FALSE(QFile::exists(output));

    const QString misnamed = dir.filePath(QStringLiteral("work/spanish"));
    ASSERT_TRUE(QDir().rename(model, misnamed));
    // The renamed folder still lacks target.spm, yet the message must be the one about the
    // folder's name.
    result = pack({misnamed, output});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("named after its direction"))) << result.err.toStdString();

    EXPECT_EQ(pack({dir.filePath(QStringLiteral("nowhere")), output}).status, 1);
    // The output argument is missing, which is a usage error with status 2, even though the model
    // path no longer exists after the rename.
    EXPECT_EQ(pack({model}).status, 2);
    EXPECT_FALSE(QFile::exists(output));
}
