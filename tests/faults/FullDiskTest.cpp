/*
 * Runs the app model, the Marian installer and FileDownload with the user's folders on a small
 * tmpfs that the tests fill up. Each test lists the stored files, fills the disk, provokes writes,
 * and checks that the banner or error names the system's reason and, for downloads, the folder. It
 * then checks that the file list is unchanged. Tests then make room and confirm that the same path
 * works again. SetUp points HOME and XDG_DATA_HOME at the disk before AppPaths creates its folders
 * there, and skips the test when no tmpfs can be mounted.
 */
#include "support/BlockingWait.h"
#include "support/FixtureModels.h"
#include "support/LoopbackHttpServer.h"
#include "support/QtPrinting.h"
#include "support/ScopedEnvironment.h"
#include "support/SmallDisk.h"
#include "support/controller/ControllerHarness.h"

#include "core/support/AppPaths.h"
#include "core/support/DownloadError.h"
#include "core/support/FileDownload.h"
#include "core/transcript/TranscriptStore.h"
#include "core/translation/MarianTranslator.h"
#include "support/TestFiles.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>

// The user's folders sit on a small tmpfs that runs full: every write fails with a clear error
// and leaves what was stored before whole, with no half-written file beside it.
namespace {

class FullDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The variables are set only after the mount succeeded, which is why they are held in
        // optionals and emplaced here.
        if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
        home.emplace("HOME", QFile::encodeName(disk.path()));
        dataHome.emplace("XDG_DATA_HOME", QFile::encodeName(disk.path() + "/.local/share"));
        // Must follow the two variables, so the application folders are created on the small disk.
        AppPaths::ensureDirectories();
    }

    // Every file below the disk except the filler.
    QStringList files() const
    {
        QStringList found;
        QDirIterator it(disk.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Paths are kept relative to the disk root and sorted, so two listings compare equal
            // regardless of iteration order. Names beginning with "filler" are left out.
            if (!QFileInfo(path).fileName().startsWith("filler")) found << path.mid(disk.path().size());
        }
        found.sort();
        return found;
    }

    ControllerHarness harness;
    SmallDisk disk{2048};
    // The user's folders on the small disk, for the test's length.
    std::optional<ScopedEnvironment> home;
    std::optional<ScopedEnvironment> dataHome;
};

TEST_F(FullDiskTest, SavesFailClearlyAndKeepWhatWasStored)
{
    TranscriptSnapshot before;
    before.rawSegments = {"the transcript before"};
    before.transcript = "the transcript before";
    // Saved while there is still room; this is the stored state that every later failure must
    // leave unchanged.
    ASSERT_EQ(TranscriptStore::save(before, AppPaths::transcriptFile()), TranscriptStore::SaveResult::saved);
    auto model = harness.makeModel();
    ASSERT_EQ(model->transcript(), before.transcript);
    const QStringList stored = files();

    disk.fill();
    // The export.
    harness.saveLocation = disk.path() + "/export.txt";
    TestSupport::blockingWait(model->saveTranscript());
    ASSERT_TRUE(model->errorBanner().has_value());
    EXPECT_TRUE(model->errorBanner()->startsWith("Could not save the transcript: "));
    EXPECT_EQ(model->transcript(), before.transcript);
    // The dictionary and, through its change, the transcript document.
    model->dismissErrorBanner();
    // The entry is still accepted and kept in memory; only saving it fails and raises the banner.
    EXPECT_TRUE(model->addDictionaryEntry("transcript", "record"));
    ASSERT_TRUE(model->errorBanner().has_value());
    EXPECT_TRUE(model->errorBanner()->startsWith("Could not save the dictionary: "));
    // The document's own save says so too, once.
    model->dismissErrorBanner();
    EXPECT_FALSE(model->persistTranscriptNow());
    ASSERT_TRUE(model->errorBanner().has_value());
    EXPECT_TRUE(model->errorBanner()->startsWith("The transcript could not be saved to " + AppPaths::transcriptFile()))
        << model->errorBanner()->toStdString();
    model->dismissErrorBanner();
    EXPECT_FALSE(model->persistTranscriptNow());
    EXPECT_FALSE(model->errorBanner().has_value());

    // This compares only names and paths; the next line checks that the stored transcript's
    // contents also survived.
    EXPECT_EQ(files(), stored);
    EXPECT_EQ(TranscriptStore::load(AppPaths::transcriptFile())->transcript, before.transcript);

    // With room again the same export goes through.
    disk.makeRoom();
    model->dismissErrorBanner();
    TestSupport::blockingWait(model->saveTranscript());
    EXPECT_FALSE(model->errorBanner().has_value()) << model->errorBanner().value_or("").toStdString();
    QFile exported(disk.path() + "/export.txt");
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // The export reads "record" where the transcript said "transcript", from the dictionary entry
    // added while the disk was full, so that in-memory change outlived the failed saves.
    EXPECT_EQ(QString::fromUtf8(exported.readAll()), "the record before");
}

TEST_F(FullDiskTest, AnInstallFailsClearlyAndKeepsThePreviousModel)
{
    const QString installed = AppPaths::marianDirectory() + "/en-es";
    ASSERT_TRUE(FixtureModels::installTranslationDirection("en-es", AppPaths::marianDirectory()));

    // The archive downloads to the (roomy) temporary folder and unpacks onto the full disk.
    QTemporaryDir temporary;
    const ScopedEnvironment temporaryFolder("TMPDIR", QFile::encodeName(temporary.path()));
    LoopbackHttpServer server;
    const QString revision = "0123456789abcdef0123456789abcdef01234567";
    QFile archiveFile(Fixtures::path("translation-archives/archives/en-es/model.zip"));
    ASSERT_TRUE(archiveFile.open(QIODevice::ReadOnly));
    const QByteArray archive = archiveFile.readAll();
    server.setBody("/test/en-es/resolve/" + revision + "/model.zip", archive);
    const QJsonObject entry{
        {"direction", "en-es"}, {"repo", "test/en-es"}, {"revision", revision},
        {"sha256", TestFiles::sha256(archive)},
        {"byteSize", archive.size()}, {"license", "Apache-2.0"}, {"pairTitle", "English → Spanish"}};
    const QString catalogPath = temporary.path() + "/catalog.json";
    QFile catalog(catalogPath);
    ASSERT_TRUE(catalog.open(QIODevice::WriteOnly));
    catalog.write(QJsonDocument(QJsonObject{{"host", server.baseUrl()}, {"models", QJsonArray{entry}}}).toJson());
    catalog.close();
    const ScopedEnvironment catalogFile("ORVANE_MARIAN_CATALOG", QFile::encodeName(catalogPath));

    auto model = harness.makeModel();
    const QStringList stored = files();
    disk.fill();
    const std::optional<TaskHandle> download = model->startMarianModelTask(MarianDirection::enToEs, {});
    ASSERT_TRUE(download);
    // Waits up to 20000 milliseconds for the task to finish before failing.
    ASSERT_TRUE(waitUntil([&] { return download->isFinished(); }, 20000));

    EXPECT_EQ(model->marianModelStates().at(MarianDirection::enToEs).kind, ModelState::failed);
    ASSERT_TRUE(model->errorBanner().has_value());
    EXPECT_TRUE(model->errorBanner()->startsWith("Model download failed: "));
    // The system's reason and where, not "Unknown error".
    EXPECT_TRUE(model->errorBanner()->contains("No space left on device")) << model->errorBanner()->toStdString();
    EXPECT_TRUE(model->errorBanner()->contains(AppPaths::marianDirectory())) << model->errorBanner()->toStdString();
    EXPECT_EQ(files(), stored);
    // The download folder under TMPDIR must be removed even though the install failed.
    EXPECT_TRUE(QDir(temporary.path()).entryList({"orvane-model-*"}, QDir::Dirs).isEmpty());

    disk.makeRoom();
    MarianTranslator translator(AppPaths::marianDirectory(), 128);
    // After making room, the previously installed direction still loads and translates.
    EXPECT_EQ(TestSupport::blockingWait(translator.translate(
                  "three seven.", TranslationLanguage::english, TranslationLanguage::spanish)),
              QStringLiteral("tres siete."));
}

TEST_F(FullDiskTest, ASpeechModelDownloadNamesTheReasonAndTheFolder)
{
    QTemporaryDir remote;
    QFile weights(remote.path() + "/blob.bin");
    ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
    weights.write(QByteArray(512 * 1024, 'w'));
    weights.close();
    LoopbackHttpServer server;
    server.serveDirectory(remote.path(), "/");
    disk.fill();

    // The destination folder is on the full disk while the served blob is on the roomy temporary
    // folder.
    const QString destination = AppPaths::whisperDirectory() + "/models/blob.bin";
    QNetworkAccessManager network;
    try {
        TestSupport::blockingWait(FileDownload::fetch(network, QUrl(server.baseUrl() + "/blob.bin"),
                                                      destination, {}, {}));
        // Reached only if the fetch did not throw.
        ADD_FAILURE() << "the download fitted on a full disk";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.errorCase(), DownloadError::Case::fileWrite);
        EXPECT_TRUE(error.description().contains("No space left on device")) << error.what();
        EXPECT_TRUE(error.description().contains(AppPaths::whisperDirectory() + "/models")) << error.what();
    }
    // No partial file may remain at the destination after the failed write.
    EXPECT_FALSE(QFileInfo::exists(destination));
}

} // namespace
