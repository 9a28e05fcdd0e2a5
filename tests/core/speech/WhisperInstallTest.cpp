/*
 * Tests the Whisper model install against a local HTTP server that serves the fixture model. The
 * server starts out honest, and each test then bends it: throttling, failures, changed bodies or
 * headers, or a cancel from the progress callback. Each test then checks the install's result and
 * what was left on disk. The fixture records every progress fraction and takes a DiskState
 * snapshot at each one up to 0.96, so tests can check the disk during the download as well as
 * after it. A TemporaryHome sits under every path, so each test starts with no data folder.
 */
#include "support/ScopedEnvironment.h"
#include "SpeechTestSupport.h"

#include "core/speech/ModelStore.h"
#include "core/speech/SpeechModelError.h"
#include "core/speech/WhisperEngine.h"
#include "core/support/AppPaths.h"
#include "core/support/CancellationError.h"
#include "core/support/DownloadError.h"
#include "core/support/FileSystemError.h"
#include "core/support/ModelManifest.h"
#include "support/BlockingWait.h"
#include "support/FixtureModels.h"
#include "support/LoopbackHttpServer.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

using SpeechTestSupport::tinyModel;

namespace {

// URL path prefix on the model host under which every Whisper file is requested; requestCount and
// failWith are keyed by it plus a file name.
const QString remoteFolder =
    QStringLiteral("/openai/whisper-large-v3-turbo/resolve/") + FixtureModels::speechModelRevision + u'/';
// Server path whose body throttle and setBody act on. It is kept apart from remoteFolder plus
// "model.safetensors", which the tests use for failWith and headers.
const QString weightsBody = FixtureModels::speechModelWeightsPath();

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file yields an empty array, so it compares equal to an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What lies on disk, as the store's state table describes it.
struct DiskState {
    bool downloading;
    bool folder;
    bool installedMarker;
    bool installed;
    bool operator==(const DiskState&) const = default;
};

// Lets gtest print both sides when two DiskState values differ.
std::ostream& operator<<(std::ostream& out, const DiskState& s)
{
    return out << "{downloading " << s.downloading << ", folder " << s.folder << ", marker "
               << s.installedMarker << ", installed " << s.installed << "}";
}

class WhisperInstallTest : public ::testing::Test {
protected:
    WhisperInstallTest()
    {
        // The server must serve the model before any test body runs install().
        FixtureModels::serveSpeechModel(server);
    }

    // Back to an honest host: behaviours cleared, the hub's answers set again.
    void resetServer()
    {
        server.clearBehaviours();
        FixtureModels::serveSpeechModel(server);
    }

    QString base() const { return AppPaths::whisperDirectory(); }
    QString folder() const { return base() + "/models/openai/whisper-large-v3-turbo"; }

    // Reads the state without the adoption side effect of isWhisperInstalled skewing it: the
    // marker is looked at first.
    DiskState state() const
    {
        DiskState s;
        s.downloading = QFileInfo::exists(base() + "/" + ModelStore::incompleteMarker);
        s.folder = QFileInfo::exists(folder());
        s.installedMarker = QFileInfo::exists(folder() + "/" + ModelStore::installedMarker);
        // Read last: the three existence checks above must see the disk before this call can
        // change it.
        s.installed = ModelStore::isWhisperInstalled(base());
        return s;
    }

    QString install(CancellationToken token = {})
    {
        // Blocks until the install finishes and returns its folder, or rethrows the install's
        // exception.
        return TestSupport::blockingWait(ModelStore::installWhisper(
            [this](double fraction) {
                fractions.push_back(fraction);
                // Snapshots are taken only up to 0.96, the verification step; the final 1.0 comes
                // after the model is marked and would fail the "not installed yet" checks.
                if (fraction <= 0.96) during.push_back(state());
                // Hook set by a test, for example to cancel partway through.
                if (onProgress) onProgress(fraction);
            },
            token));
    }

    TemporaryHome home;
    LoopbackHttpServer server;
    const ScopedEnvironment speechCatalog{"ORVANE_SPEECH_CATALOG"};
    // Points the store at the loopback server. It is declared after server, so baseUrl() is read
    // from a server that has already been constructed.
    const ScopedEnvironment modelHost{"ORVANE_MODEL_HOST", server.baseUrl().toUtf8()};
    std::vector<double> fractions;
    std::vector<DiskState> during;
    std::function<void(double)> onProgress;
};

} // namespace

TEST_F(WhisperInstallTest, DownloadsVerifiesAndMarksTheModel)
{
    EXPECT_EQ(state(), (DiskState{false, false, false, false}));
    const QString installed = install();

    EXPECT_EQ(installed, folder());
    // Afterwards the download marker is gone and the folder, the installed marker and the
    // installed check all agree.
    EXPECT_EQ(state(), (DiskState{false, true, true, true}));
    for (const QString& file : ModelStore::whisperFiles()) {
        EXPECT_EQ(contents(folder() + "/" + file), contents(tinyModel() + "/" + file)) << file.toStdString();
        // Exactly one request per file shows that no file was fetched twice.
        EXPECT_EQ(server.requestCount(remoteFolder + file), 1) << file.toStdString();
    }

    // Downloading and verifying: the download marker is there and the model does not count yet.
    ASSERT_FALSE(during.empty());
    for (const DiskState& s : during) {
        EXPECT_TRUE(s.downloading);
        EXPECT_FALSE(s.installedMarker);
        EXPECT_FALSE(s.installed);
    }
    // The last three fractions are the end of the download (at most 0.95), verification (0.96) and
    // done (1.0).
    ASSERT_GE(fractions.size(), 3u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);
    EXPECT_EQ(fractions[fractions.size() - 2], 0.96);
    EXPECT_LE(fractions[fractions.size() - 3], 0.95);

    // The engine finds the installed model on its own and transcribes with it.
    WhisperEngine engine;
    engine.load({}).waitForFinished();
    EXPECT_EQ(engine.loadedFolder(), folder());
    const std::vector<float> clip = SpeechTestSupport::samples(SpeechTestSupport::clip("en-digits-1.wav"));
    EXPECT_EQ(engine.transcribe(clip, LanguageChoice::english).result().text, "three seven one");
}

TEST_F(WhisperInstallTest, ProgressStaysBelowTheVerificationStepWhileDownloading)
{
    // Serves the weights in 16 KiB pieces, so the download reports many fractions before
    // verification.
    server.throttle(weightsBody, 16 * 1024, 1);
    install();
    const auto verification = std::find(fractions.begin(), fractions.end(), 0.96);
    ASSERT_NE(verification, fractions.end());
    // More than three reports before 0.96 show that progress moved in steps through the download.
    ASSERT_GT(verification - fractions.begin(), 3);
    for (auto it = fractions.begin(); it != verification; ++it) EXPECT_LE(*it, 0.95);
}

TEST_F(WhisperInstallTest, FailuresLeaveTheirStateAndALaterInstallRecovers)
{
    const QString weights = remoteFolder + "model.safetensors";
    QByteArray tampered = contents(tinyModel() + "/model.safetensors");
    // Flipping one bit of the middle byte keeps the length, so only the checksum can catch it.
    tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 0x20);
    struct Case {
        const char* name;
        std::function<void(CancellationToken&)> arrange;
        std::function<bool(const std::exception&)> expectedError;
    };
    const auto downloadError = [](DownloadError::Case expected) {
        return [expected](const std::exception& e) {
            const auto* error = dynamic_cast<const DownloadError*>(&e);
            return error && error->errorCase() == expected;
        };
    };
    const std::vector<Case> cases{
        {"missing file", [&](CancellationToken&) { server.failWith(remoteFolder + "tokenizer.json", 404); },
         downloadError(DownloadError::Case::httpStatus)},
        {"server error", [&](CancellationToken&) { server.failWith(weights, 500); },
         downloadError(DownloadError::Case::httpStatus)},
        {"tampered weights", [&](CancellationToken&) { server.setBody(weightsBody, tampered); },
         downloadError(DownloadError::Case::checksumMismatch)},
        {"another commit",
         [&](CancellationToken&) { server.setHeader(weights, "X-Repo-Commit", QByteArray(40, 'f')); },
         downloadError(DownloadError::Case::wrongCommit)},
        {"cancelled",
         [&](CancellationToken& token) {
             server.throttle(weightsBody, 16 * 1024, 5);
             // The lambda holds a copy of the token; cancelling through it must stop the
             // install(token) call below.
             onProgress = [token](double fraction) {
                 if (fraction > 0.1) token.cancel();
             };
         },
         [](const std::exception& e) { return dynamic_cast<const CancellationError*>(&e); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no data folder, a clean server, no hook and a fresh token, so
        // cases cannot affect each other.
        QDir(AppPaths::dataDirectory()).removeRecursively();
        resetServer();
        onProgress = nullptr;
        CancellationToken token;
        c.arrange(token);
        try {
            install(token);
            ADD_FAILURE() << "the install should have failed";
        } catch (const std::exception& error) {
            EXPECT_TRUE(c.expectedError(error)) << error.what();
        }
        // Nothing that looks like a model, whatever arrived.
        EXPECT_EQ(state(), (DiskState{false, false, false, false}));

        // The second install runs against the honest server and must succeed over whatever the
        // failure left behind.
        resetServer();
        onProgress = nullptr;
        EXPECT_EQ(install(), folder());
        EXPECT_EQ(state(), (DiskState{false, true, true, true}));
        for (const QString& file : ModelStore::whisperFiles())
            EXPECT_EQ(contents(folder() + "/" + file), contents(tinyModel() + "/" + file)) << file.toStdString();
    }
}

// A mirror that changes a file: the weights are held to the catalog's hash, the small files to
// the hashes the verified install recorded. The installed model stays as it was.
TEST_F(WhisperInstallTest, ChangedFilesAreRefusedAndTheInstalledModelStays)
{
    install();
    const auto manifest = ModelManifest::read(folder());
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->commit, FixtureModels::speechModelRevision);
    // The manifest holds one entry per Whisper file, recorded from the first install.
    EXPECT_EQ(manifest->files.size(), ModelStore::whisperFiles().size());

    const QByteArray tokenizer = contents(tinyModel() + "/tokenizer.json");
    QByteArray tampered = tokenizer;
    tampered.replace("three", "tree!");
    ASSERT_NE(tampered, tokenizer);
    // The same length keeps the refusal resting on the hash alone.
    ASSERT_EQ(tampered.size(), tokenizer.size());
    server.setBody(remoteFolder + "tokenizer.json", tampered);
    try {
        install();
        ADD_FAILURE() << "a changed tokenizer.json was installed";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.errorCase(), DownloadError::Case::checksumMismatch) << error.what();
    }
    // The refused reinstall leaves the first install in place and still loadable.
    EXPECT_EQ(state(), (DiskState{false, true, true, true}));
    EXPECT_EQ(contents(folder() + "/tokenizer.json"), tokenizer);
    WhisperEngine engine;
    engine.load({}).waitForFinished();
    EXPECT_EQ(engine.loadedFolder(), folder());
}

// A download cut short goes on from where it stopped when the install is tried again.
TEST_F(WhisperInstallTest, AnInterruptedDownloadResumes)
{
    server.throttle(weightsBody, 16 * 1024, 5);
    CancellationToken token;
    // Cancels once the download passes 30%, leaving part of the weights on disk.
    onProgress = [token](double fraction) {
        if (fraction > 0.3) token.cancel();
    };
    EXPECT_THROW(install(token), CancellationError);
    onProgress = nullptr;
    server.clearBehaviours();
    FixtureModels::serveSpeechModel(server);
    EXPECT_EQ(install(), folder());
    const QList<QByteArray> ranges = server.rangeHeaders(weightsBody);
    // Two requests for the weights: the first, cut short, and the resumed one, which must ask for
    // a byte range.
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_TRUE(ranges[1].startsWith("bytes=")) << ranges[1].toStdString();
    EXPECT_EQ(contents(folder() + "/model.safetensors"), contents(tinyModel() + "/model.safetensors"));
}

TEST_F(WhisperInstallTest, AFolderInThePlaceOfTheDataFolderStopsBeforeAnyDownload)
{
    // Putting a plain file at the data directory path makes the install fail before it contacts
    // the server or reports any progress.
    QFile blocker(AppPaths::dataDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(install(), FileSystemError);
    EXPECT_TRUE(server.requestedPaths().isEmpty());
    EXPECT_TRUE(fractions.empty());
}

TEST_F(WhisperInstallTest, AFailedDownloadRemovesOnlyItsOwnFolder)
{
    // Another model folder that sorts first, such as one migrated from the old location.
    const QString other = base() + "/models/archive/whisper";
    QDir().mkpath(other);
    // A complete copy of the model in another folder, which a careless cleanup could remove by
    // mistake.
    for (const QString& file : ModelStore::whisperFiles()) QFile::copy(tinyModel() + "/" + file, other + "/" + file);

    server.failWith(remoteFolder + "model.safetensors", 500);
    EXPECT_THROW(install(), DownloadError);
    EXPECT_FALSE(QFileInfo::exists(folder()));
    EXPECT_TRUE(QFileInfo::exists(other + "/model.safetensors"));
}

TEST_F(WhisperInstallTest, InstallingTheWhisperEngineRunsTheWholeInstallation)
{
    std::vector<double> seen;
    // Installing through the engine ID must reach the same folder and report through to 1.0.
    const QString installed = TestSupport::blockingWait(
        ModelStore::install(EngineID::whisperTurbo, [&seen](double fraction) { seen.push_back(fraction); }));
    EXPECT_EQ(installed, folder());
    EXPECT_TRUE(ModelStore::isInstalled(EngineID::whisperTurbo));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 1.0);
}

// A download killed mid-way leaves the marker and whatever had arrived; the next start clears
// a partial folder, but keeps a model that was verified before the download began.
TEST_F(WhisperInstallTest, RecoveryAfterAKilledDownload)
{
    const auto leaveKilledDownload = [this] {
        QDir().mkpath(folder());
        // The incomplete marker lives in the Whisper base folder, not in the model folder.
        QFile(base() + "/" + ModelStore::incompleteMarker).open(QIODevice::WriteOnly);
        // A leftover temporary file, as a killed download would leave it.
        QFile(folder() + "/model.safetensors.Ab12Cd").open(QIODevice::WriteOnly);
    };

    leaveKilledDownload();
    ModelStore::recoverInterruptedDownload();
    // With no verified model, recovery removes the partial folder and the marker.
    EXPECT_EQ(state(), (DiskState{false, false, false, false}));

    install();
    leaveKilledDownload();
    ModelStore::recoverInterruptedDownload();
    // With a verified model, recovery keeps it and only clears the stray temporary file and the
    // marker.
    EXPECT_EQ(state(), (DiskState{false, true, true, true}));
    EXPECT_FALSE(QFileInfo::exists(folder() + "/model.safetensors.Ab12Cd"));
    EXPECT_TRUE(QFileInfo::exists(folder() + "/model.safetensors"));
}
