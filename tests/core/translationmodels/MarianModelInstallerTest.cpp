/*
 * Checks MarianModelInstaller end to end against a loopback HTTP server. Each test writes a
 * catalog override that points at the server and puts archive bytes on the catalog's download
 * path. It then runs one install to its end with a blocking coroutine wait and inspects the
 * returned folder, the thrown exception and the reported progress fractions. The fixture points
 * TMPDIR and the catalog variable at temporary folders, so every failure case can also check that
 * an earlier copy survives and that no hidden install or backup folder or download folder is left.
 * A few plain tests call the static helpers sha256Hex, replace and recoverInterruptedInstalls
 * directly.
 */
#include "support/ScopedEnvironment.h"
#include "TestArchive.h"
#include "core/support/CancellationError.h"
#include "core/support/DownloadError.h"
#include "core/translationmodels/MarianModelCatalog.h"
#include "core/translationmodels/MarianModelInstallError.h"
#include "core/translationmodels/MarianModelInstaller.h"
#include "support/Fixtures.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestFiles.h"

#include <QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// The same revision goes into the catalog entry and into the path the server answers on, so both
// must use this one value.
const QString revision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// Runs one install to its end and keeps what came out of it.
struct Outcome {
    // Set only when install returns normally; a run that throws leaves it empty and fills error
    // instead.
    std::optional<QString> folder;
    std::exception_ptr error;
    // Every fraction the installer reported, in call order, so tests can check ordering and the
    // stage marks.
    QList<double> progress;

    // Rethrows the stored exception to test its type and returns a pointer to a copy, because the
    // caught object dies when the catch block ends. The copy lives in one thread_local slot per E,
    // so a second call for the same E overwrites what an earlier pointer shows. It returns nullptr
    // when there is no error or the error is of another type.
    template <typename E>
    const E* errorAs() const
    {
        try {
            // rethrow_exception needs a non-null pointer; with no error, control falls through to
            // the nullptr return.
            if (error) std::rethrow_exception(error);
        } catch (const E& e) {
            static thread_local std::optional<E> kept;
            kept.emplace(e);
            return &*kept;
        } catch (...) {
        }
        return nullptr;
    }
};

class MarianModelInstallerTest : public ::testing::Test {
protected:
    // ASSERT in SetUp stops the test if the model folder under the temporary home cannot be made.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(root())); }

    QString root() const { return home.filePath(QStringLiteral("models/Marian")); }
    // Each direction gets a folder named after it, for example "en-es" gives
    // <home>/models/Marian/en-es.
    QString installed(const QString& direction) const { return root() + u'/' + direction; }

    // Publishes bytes as the archive of a direction and lists it in the catalog override.
    MarianModelArtifact publish(const QString& direction, const QByteArray& archive,
                                std::optional<QString> digest = std::nullopt,
                                std::optional<qint64> byteSize = std::nullopt)
    {
        // For "en-es" the repo is "test/en-es" and the body is served at
        // "/test/en-es/resolve/<revision>/model.zip". This must equal the path of the artifact's
        // download URL, which pathOf reads back for throttling and request counts.
        const QString repo = QStringLiteral("test/") + direction;
        server.setBody(u'/' + repo + QStringLiteral("/resolve/") + revision + QStringLiteral("/model.zip"),
                       archive);
        // Digest and size default to the real ones; tests pass other values to provoke a checksum
        // mismatch or a size mismatch.
        const QJsonObject model{
            {"direction", direction},
            {"repo", repo},
            {"revision", revision},
            {"sha256", digest.value_or(TestFiles::sha256(archive))},
            {"byteSize", byteSize.value_or(archive.size())},
            {"license", "Apache-2.0"},
            {"pairTitle", "test pair"},
        };
        // WriteOnly truncates, so the catalog holds only the direction published last.
        QFile file(catalogPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"host", server.baseUrl()}, {"models", QJsonArray{model}}})
                       .toJson());
        file.close();
        // Reads the catalog back through the variable the fixture set. The result of fromRawValue
        // is dereferenced unchecked, so the direction must be a known raw value.
        const auto artifact = MarianModelCatalog::artifact(*MarianDirection::fromRawValue(direction));
        EXPECT_TRUE(artifact);
        return *artifact;
    }

    QString pathOf(const MarianModelArtifact& artifact) const { return artifact.downloadURL().path(); }

    // onProgress receives the same token variable that is handed to the installer, so a test can
    // cancel from inside a progress report.
    Outcome install(const MarianModelArtifact& artifact, CancellationToken token = {},
                    std::function<void(double, CancellationToken&)> onProgress = {})
    {
        Outcome outcome;
        // The coroutine captures locals by reference; waitFor runs it to its end before outcome is
        // returned, so they stay in scope for its whole run.
        auto task = [&]() -> QCoro::Task<void> {
            try {
                outcome.folder = co_await MarianModelInstaller::install(
                    artifact, root(),
                    [&](double fraction) {
                        outcome.progress.append(fraction);
                        if (onProgress) onProgress(fraction, token);
                    },
                    token);
            } catch (...) {
                // Any exception is kept rather than rethrown, so a failing install becomes data
                // the test inspects with errorAs.
                outcome.error = std::current_exception();
            }
        };
        QCoro::waitFor(task());
        return outcome;
    }

    // Nothing but installed direction folders may be left in the model folder, and nothing in
    // the temporary folder.
    void expectNoLeftovers()
    {
        // Install and backup folders have names beginning with a dot; the filter keeps only such
        // names, so visible direction folders do not count as leftovers.
        EXPECT_TRUE(QDir(root()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                        .filter(QRegularExpression(QStringLiteral("^\\.")))
                        .isEmpty());
        // temporary is TMPDIR for the installer, so a download folder left behind would show up
        // here.
        EXPECT_TRUE(QDir(temporary.path()).isEmpty());
    }

    QByteArray fixture(const QString& name)
    {
        return TestFiles::read(Fixtures::path(QStringLiteral("translation-archives/archives/") + name
                                       + QStringLiteral("/model.zip")));
    }

    // Stands for an earlier installation of en-es. The marker file lets tests tell whether the
    // folder was kept or replaced; QFile closes it when it goes out of scope.
    void installOldCopy()
    {
        ASSERT_TRUE(QDir().mkpath(installed("en-es")));
        QFile marker(installed("en-es") + QStringLiteral("/old-installation"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    bool oldCopyIntact() const
    {
        return QFile::exists(installed("en-es") + QStringLiteral("/old-installation"));
    }

    // Members initialise in declaration order: catalogPath needs home, and the environment guards
    // need temporary and catalogPath. They are destroyed in reverse, so the variables are restored
    // before the folders are removed.
    QTemporaryDir home;
    QTemporaryDir temporary;
    QString catalogPath = home.filePath(QStringLiteral("catalog.json"));
    LoopbackHttpServer server;
    ScopedEnvironment tmpdir{"TMPDIR", QFile::encodeName(temporary.path())};
    ScopedEnvironment catalog{"ORVANE_MARIAN_CATALOG", QFile::encodeName(catalogPath)};
};

} // namespace

TEST_F(MarianModelInstallerTest, InstallsEveryFixtureArchiveWithProgress)
{
    const QJsonArray archives = QJsonDocument::fromJson(
        TestFiles::read(Fixtures::path(QStringLiteral("translation-archives/catalog.json"))))
                                    .object()
                                    .value("archives")
                                    .toArray();
    // Guards against a fixture catalog that parses as empty, which would let the loop pass without
    // testing anything.
    ASSERT_EQ(archives.size(), 7);
    for (const QJsonValue& value : archives) {
        const QJsonObject entry = value.toObject();
        const QString direction = entry.value("direction").toString();
        const QByteArray archive = TestFiles::read(
            Fixtures::path(QStringLiteral("translation-archives/") + entry.value("file").toString()));
        // The size listed in the fixture catalog must match the file, or the digest taken from it
        // would not describe these bytes either.
        ASSERT_EQ(archive.size(), entry.value("size").toInteger());
        // Uses the digest listed in the fixture catalog rather than computing one, so a stale
        // listing fails the install.
        const auto artifact = publish(direction, archive, entry.value("sha256").toString());

        const Outcome outcome = install(artifact);
        ASSERT_TRUE(outcome.folder) << direction.toStdString();
        EXPECT_EQ(*outcome.folder, installed(direction));
        for (const QString& file : MarianModelInstaller::requiredFiles())
            EXPECT_TRUE(QFileInfo(installed(direction) + u'/' + file).isFile()) << file.toStdString();
        // Exactly six files, the same six names that modelFiles writes; any extra file in the
        // archive would change this count.
        EXPECT_EQ(QDir(installed(direction)).entryList(QDir::Files).size(), 6);

        ASSERT_FALSE(outcome.progress.isEmpty());
        // Progress must never go back and must end at exactly 1.0. 0.85, 0.88 and 0.96 are fixed
        // stage marks that each install passes through.
        EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
        EXPECT_DOUBLE_EQ(outcome.progress.last(), 1.0);
        EXPECT_TRUE(outcome.progress.contains(0.85));
        EXPECT_TRUE(outcome.progress.contains(0.88));
        EXPECT_TRUE(outcome.progress.contains(0.96));
        expectNoLeftovers();
    }
}

TEST_F(MarianModelInstallerTest, ReinstallReplacesTheOldFolderOnlyWhenTheNewOneIsComplete)
{
    installOldCopy();
    // Builds an archive without target.spm, so the install fails after download and must leave the
    // earlier copy in place.
    const QByteArray broken = [&] {
        const QString path = home.filePath(QStringLiteral("broken.zip"));
        writeTestArchive(path, modelFiles(QStringLiteral("tiny/"), {QStringLiteral("target.spm")}));
        return TestFiles::read(path);
    }();
    const Outcome failed = install(publish("en-es", broken));
    ASSERT_TRUE(failed.errorAs<MarianModelInstallError>());
    EXPECT_TRUE(oldCopyIntact());

    const Outcome replaced = install(publish("en-es", fixture("en-es")));
    ASSERT_TRUE(replaced.folder);
    // The marker is gone, so the successful install swapped in the new folder rather than merging
    // into the old one.
    EXPECT_FALSE(oldCopyIntact());
    EXPECT_TRUE(QFile::exists(installed("en-es") + QStringLiteral("/model.safetensors")));
    expectNoLeftovers();
}

TEST_F(MarianModelInstallerTest, DigestIsComparedIgnoringLetterCase)
{
    const QByteArray archive = fixture("en-es");
    // An upper-case digest of the correct bytes still installs.
    const Outcome upper = install(publish("en-es", archive, TestFiles::sha256(archive).toUpper()));
    EXPECT_TRUE(upper.folder);

    installOldCopy();
    // Sixty-four zeros has the length of a SHA-256 hex digest but matches no archive here.
    const QString wrong = QString(64, u'0');
    const Outcome outcome = install(publish("en-es", archive, wrong));
    const auto* error = outcome.errorAs<MarianModelInstallError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), MarianModelInstallError::Case::checksumMismatch);
    // The message shows the first twelve hex characters of the expected and the actual digest,
    // each followed by an ellipsis.
    EXPECT_EQ(error->description(),
              QStringLiteral("The downloaded model failed verification (expected 000000000000…, "
                             "got 0950df29cea7…)."));
    EXPECT_TRUE(oldCopyIntact());
    expectNoLeftovers();
}

TEST_F(MarianModelInstallerTest, ProgressUsesTheCatalogSizeWhenTheServerSendsNoLength)
{
    const QByteArray archive = fixture("en-ro");
    // The catalog claims twice the real size and the server sends no Content-Length, so the
    // installer can only scale progress by the catalog size.
    const auto artifact = publish("en-ro", archive, std::nullopt, archive.size() * 2);
    server.omitContentLength(pathOf(artifact));
    // Slow enough for several progress reports (the network layer sends at most ~10 a second).
    server.throttle(pathOf(artifact), 32 * 1024, 40);
    const Outcome outcome = install(artifact);
    ASSERT_TRUE(outcome.folder);
    QList<double> download;
    for (double p : outcome.progress)
        if (p > 0 && p < 0.85) download.append(p);
    ASSERT_FALSE(download.isEmpty());
    // Against twice the real size, the body never fills more than half of the download share.
    EXPECT_LE(download.last(), 0.425 + 1e-9);
}

// What the catalog's digest and size cannot stop by themselves: a body that runs on past the
// catalog size, and a verified archive that inflates far beyond it.
TEST_F(MarianModelInstallerTest, OversizedBodiesAndArchivesAreRefusedAndTheOldModelStays)
{
    installOldCopy();
    const QByteArray archive = fixture("en-es");
    // The body is the real archive followed by 4 MiB (4 << 20 = 4194304 bytes) of 'x', while the
    // catalog's digest and size describe the archive alone. With Content-Length omitted, only a
    // running count against byteSize can stop the download.
    const auto endless = publish("en-es", archive + QByteArray(4 << 20, 'x'), TestFiles::sha256(archive),
                                 archive.size());
    server.omitContentLength(pathOf(endless));
    const Outcome endlessOutcome = install(endless);
    const auto* tooLarge = endlessOutcome.errorAs<DownloadError>();
    ASSERT_TRUE(tooLarge) << "a body past the catalog size was accepted";
    EXPECT_EQ(tooLarge->errorCase(), DownloadError::Case::tooLarge);
    EXPECT_TRUE(oldCopyIntact());
    expectNoLeftovers();

    const QByteArray bomb = [&] {
        const QString path = home.filePath(QStringLiteral("bomb.zip"));
        QList<TestArchiveEntry> entries = modelFiles(QStringLiteral("tiny/"), {"model.safetensors"});
        // A second model.safetensors entry of 16 MiB of zeros compresses to little, so the zip
        // passes digest and size checks that are taken over its compressed bytes, yet it inflates
        // to 16777216 bytes.
        entries.append({QStringLiteral("tiny/model.safetensors"), QByteArray(16 << 20, '\0')});
        writeTestArchive(path, entries);
        return TestFiles::read(path);
    }();
    const Outcome bombOutcome = install(publish("en-es", bomb));
    const auto* invalid = bombOutcome.errorAs<MarianModelInstallError>();
    ASSERT_TRUE(invalid) << "an archive that inflates past its size was installed";
    EXPECT_EQ(invalid->errorCase(), MarianModelInstallError::Case::invalidArchive);
    EXPECT_TRUE(oldCopyIntact());
    expectNoLeftovers();
}

TEST_F(MarianModelInstallerTest, AnArchiveIsOnlyFetchedOverHttps)
{
    installOldCopy();
    const auto artifact = publish("en-es", fixture("en-es"));
    // The install runs after this variable is set and reports insecureHost, so the host is read at
    // install time; ScopedEnvironment restores the variable when the test ends.
    ScopedEnvironment host{"ORVANE_MODEL_HOST", "http://models.example.org"};
    const Outcome outcome = install(artifact);
    const auto* error = outcome.errorAs<DownloadError>();
    ASSERT_TRUE(error) << "fetched over plain http";
    EXPECT_EQ(error->errorCase(), DownloadError::Case::insecureHost);
    EXPECT_TRUE(oldCopyIntact());
    expectNoLeftovers();
}

TEST_F(MarianModelInstallerTest, CancellingBeforeTheDownloadSendsNoRequest)
{
    installOldCopy();
    const auto artifact = publish("en-es", fixture("en-es"));
    CancellationToken token;
    // Cancelled before the install starts, so the request count on the archive path must stay at
    // zero.
    token.cancel();
    const Outcome outcome = install(artifact, token);
    EXPECT_TRUE(outcome.errorAs<CancellationError>());
    EXPECT_EQ(server.requestCount(pathOf(artifact)), 0);
    EXPECT_TRUE(oldCopyIntact());
    expectNoLeftovers();
}

TEST_F(MarianModelInstallerTest, CancellingDuringTheDownloadStopsIt)
{
    installOldCopy();
    const auto artifact = publish("en-es", fixture("en-es"));
    server.throttle(pathOf(artifact), 16 * 1024, 30);
    const Outcome outcome = install(artifact, {}, [](double fraction, CancellationToken& token) {
        // Cancels on the first report strictly inside the early part of the download. A last
        // progress below 0.85 then shows that unpacking never began.
        if (fraction > 0 && fraction < 0.5) token.cancel();
    });
    EXPECT_TRUE(outcome.errorAs<CancellationError>());
    EXPECT_LT(outcome.progress.last(), 0.85);
    EXPECT_TRUE(oldCopyIntact());
    expectNoLeftovers();
}

TEST_F(MarianModelInstallerTest, RejectsBadArchivesAndKeepsTheOldInstallation)
{
    struct Case {
        const char* name;
        QList<TestArchiveEntry> entries;
        MarianModelInstallError::Case expected;
        QString payload;
    };
    // Two top-level folders, "a/" and "b/", each holding a full set of model files.
    QList<TestArchiveEntry> twoFolders = modelFiles(QStringLiteral("a/"));
    twoFolders += modelFiles(QStringLiteral("b/"));
    QList<TestArchiveEntry> slip = modelFiles(QStringLiteral("tiny/"));
    // An entry name that climbs two levels out of its own folder.
    slip.append({QStringLiteral("tiny/../../escaped.txt"), "gotcha"});
    QList<TestArchiveEntry> absolute = modelFiles(QString());
    // An entry whose name is an absolute path inside the temporary home.
    absolute.append({home.filePath(QStringLiteral("absolute.txt")), "gotcha"});
    QList<TestArchiveEntry> link = modelFiles(QStringLiteral("tiny/"));
    // A symbolic link entry whose stored contents, its target, lead four levels up.
    link.append({QStringLiteral("tiny/outside"), "../../../..", true});
    // Files at the archive's top level without marian-config.json. Together with the "missing
    // weights" case, this shows that a flat layout is accepted and that a missing configuration
    // makes the archive invalid rather than merely incomplete.
    QList<TestArchiveEntry> flatSpare = modelFiles(QString(), {QStringLiteral("marian-config.json")});

    const std::vector<Case> cases{
        {"two top-level folders", twoFolders, MarianModelInstallError::Case::invalidArchive,
         QStringLiteral("missing top-level model files")},
        {"no configuration", flatSpare, MarianModelInstallError::Case::invalidArchive,
         QStringLiteral("missing top-level model files")},
        {"missing target.spm", modelFiles(QStringLiteral("tiny/"), {QStringLiteral("target.spm")}),
         MarianModelInstallError::Case::missingPayload, QStringLiteral("target.spm")},
        {"missing weights", modelFiles(QString(), {QStringLiteral("model.safetensors")}),
         MarianModelInstallError::Case::missingPayload, QStringLiteral("model.safetensors")},
        {"entry climbing out", slip, MarianModelInstallError::Case::invalidArchive, QString()},
        {"absolute entry", absolute, MarianModelInstallError::Case::invalidArchive, QString()},
        {"link pointing out", link, MarianModelInstallError::Case::invalidArchive, QString()},
    };
    installOldCopy();
    for (const Case& c : cases) {
        // Each case rewrites the same path; writeTestArchive opens with ZIP_TRUNCATE, so nothing
        // from the previous case remains.
        const QString path = home.filePath(QStringLiteral("bad.zip"));
        ASSERT_TRUE(writeTestArchive(path, c.entries)) << c.name;
        const Outcome outcome = install(publish("en-es", TestFiles::read(path)));
        const auto* error = outcome.errorAs<MarianModelInstallError>();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->errorCase(), c.expected) << c.name << ": " << error->what();
        // The three path cases carry no payload to compare, only the error case.
        if (!c.payload.isEmpty()) {
            EXPECT_EQ(error->payload(), c.payload) << c.name;
        }
        EXPECT_TRUE(oldCopyIntact()) << c.name;
        expectNoLeftovers();
    }
    // Neither escaping entry may have been written at the place it names.
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("models/escaped.txt"))));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("absolute.txt"))));
}

TEST_F(MarianModelInstallerTest, UnreadableArchiveAndServerErrorsFailCleanly)
{
    installOldCopy();
    // Plain text served as the archive fails at unpacking, after download and digest checks pass
    // for those same bytes.
    const Outcome notZip = install(publish("en-es", QByteArray("this is not a zip archive")));
    const auto* error = notZip.errorAs<MarianModelInstallError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), MarianModelInstallError::Case::unzipFailed);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Could not unpack the model archive: ")))
        << error->what();

    const auto artifact = publish("en-es", fixture("en-es"));
    // A 404 from the server surfaces as a DownloadError, not as an install error.
    server.failWith(pathOf(artifact), 404);
    EXPECT_TRUE(install(artifact).errorAs<DownloadError>());
    EXPECT_TRUE(oldCopyIntact());
    expectNoLeftovers();
}

TEST_F(MarianModelInstallerTest, UnpublishedArtifactFailsWithoutDownloading)
{
    auto artifact = publish("en-es", fixture("en-es"));
    // An empty sha256 marks the artifact as not published; no request may reach the server.
    artifact.sha256.clear();
    const Outcome outcome = install(artifact);
    const auto* error = outcome.errorAs<MarianModelInstallError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), MarianModelInstallError::Case::notPublished);
    EXPECT_EQ(error->description(), QStringLiteral("The test pair model has not been published yet."));
    EXPECT_TRUE(server.requestedPaths().isEmpty());
}

TEST(MarianModelInstaller, Sha256ReadsLargeFilesInBlocks)
{
    QTemporaryDir dir;
    // 3 MiB plus 17 bytes, so the last block read is a partial one. The fixed seed gives the same
    // contents on every run.
    QByteArray bytes(3 * 1048576 + 17, Qt::Uninitialized);
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    QFile file(dir.filePath(QStringLiteral("blob")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    EXPECT_EQ(MarianModelInstaller::sha256Hex(file.fileName()), TestFiles::sha256(bytes));
    // A missing file throws rather than returning an empty or partial digest.
    EXPECT_THROW(MarianModelInstaller::sha256Hex(dir.filePath(QStringLiteral("none"))),
                 MarianModelInstallError);
}

TEST(MarianModelInstaller, FailedSwapPutsThePreviousInstallationBack)
{
    QTemporaryDir root;
    const QString destination = root.filePath(QStringLiteral("en-es"));
    ASSERT_TRUE(QDir().mkpath(destination));
    QFile marker(destination + QStringLiteral("/old-installation"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    // The payload vanished before the move: the destination must come back as it was.
    EXPECT_ANY_THROW(MarianModelInstaller::replace(root.filePath(QStringLiteral("gone")), destination));
    EXPECT_TRUE(QFile::exists(destination + QStringLiteral("/old-installation")));
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("en-es")});
}

TEST_F(MarianModelInstallerTest, RecoveryAfterKilledInstallsKeepsModelsAndClearsLeftovers)
{
    // Folder names follow fixed patterns: "orvane-model-<uuid>" under TMPDIR, and
    // ".install-<direction>-<uuid>" and ".backup-<direction>-<uuid>" under the model root.
    const QString deadUuid = QStringLiteral("11111111-2222-3333-4444-555555555555");
    const QString liveUuid = QStringLiteral("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    // A killed install: its download folder and unpacking folder, with no process holding them.
    ASSERT_TRUE(QDir().mkpath(temporary.filePath("orvane-model-" + deadUuid)));
    ASSERT_TRUE(QDir().mkpath(root() + "/.install-en-es-" + deadUuid + "/tiny-en-es"));
    // An install that is still running: its lock is held.
    ASSERT_TRUE(QDir().mkpath(temporary.filePath("orvane-model-" + liveUuid)));
    ASSERT_TRUE(QDir().mkpath(root() + "/.install-en-it-" + liveUuid));
    // Holding the lock file inside the live download folder marks that uuid's folders as in use,
    // so recovery must leave both of them.
    QLockFile running(temporary.filePath("orvane-model-" + liveUuid + "/.orvane-lock"));
    ASSERT_TRUE(running.tryLock(0));
    // Killed between moving the old model aside and putting the new one in place, and after it.
    ASSERT_TRUE(QDir().mkpath(root() + "/.backup-en-fr-" + deadUuid));
    // The temporary QFile creates the file and closes it at the end of the statement, making the
    // backup non-empty so the restored en-fr can be checked.
    QFile(root() + "/.backup-en-fr-" + deadUuid + "/old-installation").open(QIODevice::WriteOnly);
    installOldCopy();
    // Here both en-es and its backup exist, as after a completed swap; recovery must keep the
    // installed folder and drop the backup.
    ASSERT_TRUE(QDir().mkpath(root() + "/.backup-en-es-" + deadUuid));

    MarianModelInstaller::recoverInterruptedInstalls(root());

    EXPECT_FALSE(QFileInfo::exists(temporary.filePath("orvane-model-" + deadUuid)));
    EXPECT_FALSE(QFileInfo::exists(root() + "/.install-en-es-" + deadUuid));
    EXPECT_TRUE(QFileInfo::exists(temporary.filePath("orvane-model-" + liveUuid)));
    EXPECT_TRUE(QFileInfo::exists(root() + "/.install-en-it-" + liveUuid));
    EXPECT_TRUE(QFileInfo::exists(installed("en-fr") + "/old-installation"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/.backup-en-fr-" + deadUuid));
    EXPECT_TRUE(oldCopyIntact());
    EXPECT_FALSE(QFileInfo::exists(root() + "/.backup-en-es-" + deadUuid));
}
