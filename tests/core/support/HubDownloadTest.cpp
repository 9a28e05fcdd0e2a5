#include "core/support/CancellationError.h"
#include "core/support/DownloadError.h"
#include "core/support/HubDownload.h"
#include "support/BlockingWait.h"
#include "support/Fixtures.h"
#include "support/HubServer.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

const QString repo = QStringLiteral("Helsinki-NLP/opus-mt-en-es");
const QString commit = QStringLiteral("fdaddf76f50fcc1583ba42f95965862a7ab30f97");
const QString weights = QStringLiteral("model.safetensors");

// The fixture direction laid out as its upstream repository: the weights through the CDN,
// everything else straight from the hub.
class HubDownloadTest : public ::testing::Test {
protected:
    HubDownloadTest()
    {
        for (const QString& name : QDir(fixture).entryList(QDir::Files)) {
            source.files.append({name, QString()});
            total += QFileInfo(fixture + u'/' + name).size();
        }
        server.publishFolder(repo, commit, commit, fixture, {weights});
    }

    QString staging() const { return dir.path() + QStringLiteral("/staging"); }

    ModelManifest fetch(std::optional<ModelManifest> previous = std::nullopt, CancellationToken token = {},
                        qint64 expected = -1, const QString& host = QString())
    {
        QNetworkAccessManager network;
        return TestSupport::blockingWait(HubDownload::fetch(
            network, host.isEmpty() ? server.baseUrl() : host, source, staging(), previous,
            expected < 0 ? total : expected,
            [this](qint64 done, qint64 all) {
                reports.push_back({done, all});
                if (onProgress) onProgress(done);
            },
            token));
    }

    // The error a fetch fails with.
    std::optional<DownloadError> failure(std::optional<ModelManifest> previous = std::nullopt,
                                         qint64 expected = -1, const QString& host = QString())
    {
        try {
            fetch(previous, {}, expected, host);
        } catch (const DownloadError& error) {
            return error;
        }
        return std::nullopt;
    }

    void expectFixtureFiles() const
    {
        for (const ModelSourceFile& file : source.files)
            EXPECT_EQ(TestFiles::read(staging() + u'/' + file.path), TestFiles::read(fixture + u'/' + file.path))
                << file.path.toStdString();
    }

    QString weightsPath() const { return server.bodyPath(repo, commit, weights); }

    const QString fixture = Fixtures::path(QStringLiteral("translation/en-es"));
    QTemporaryDir dir;
    HubServer server;
    ModelSource source{repo, commit, {}, {}, {}};
    qint64 total = 0;
    std::vector<std::pair<qint64, qint64>> reports;
    std::function<void(qint64)> onProgress;
};

} // namespace

TEST_F(HubDownloadTest, FetchesAnUpstreamLayoutAndRecordsWhatItVerified)
{
    // Once with the catalog's hash for the weights, once with only the host's.
    for (const bool catalogKnowsTheHash : {true, false}) {
        SCOPED_TRACE(catalogKnowsTheHash ? "catalog hash" : "host hash");
        QDir(staging()).removeRecursively();
        reports.clear();
        for (ModelSourceFile& file : source.files)
            if (file.path == weights)
                file.sha256 = catalogKnowsTheHash ? TestFiles::sha256(TestFiles::read(fixture + u'/' + weights)) : QString();

        const ModelManifest manifest = fetch();
        expectFixtureFiles();
        EXPECT_EQ(manifest.commit, commit);
        EXPECT_EQ(manifest.files.size(), source.files.size());
        EXPECT_EQ(manifest.files.value(weights).sha256, TestFiles::sha256(TestFiles::read(fixture + u'/' + weights)));
        EXPECT_EQ(ModelManifest::read(staging()), manifest);
        // One progress over every file, in bytes.
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), std::make_pair(total, total));
        for (size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first);
    }
    EXPECT_EQ(server.hub.requestCount(HubServer::resolvePath(repo, commit, weights)), 2);
    EXPECT_EQ(server.cdn.requestCount(weightsPath()), 2);
}

TEST_F(HubDownloadTest, APullRequestRefIsFetchedByRefAndItsFullCommitRecorded)
{
    source.revision.clear();
    source.ref = QStringLiteral("refs/pr/4");
    source.commitPrefix = commit.left(7);
    server.publishFolder(repo, source.ref, commit, fixture, {weights});
    EXPECT_EQ(fetch().commit, commit);
    expectFixtureFiles();

    // A ref that has moved on to another commit is refused.
    QDir(staging()).removeRecursively();
    server.publishFolder(repo, source.ref, QString(40, u'e'), fixture, {weights});
    const std::optional<DownloadError> error = failure();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), DownloadError::Case::wrongCommit);
}

TEST_F(HubDownloadTest, ADroppedConnectionResumesWithARangeRequest)
{
    const qint64 size = QFileInfo(fixture + u'/' + weights).size();
    server.cdn.dropAfter(weightsPath(), size / 2);
    fetch();
    expectFixtureFiles();
    // The network layer may itself send a request again once; every later one goes on from
    // where the file stopped.
    const QList<QByteArray> ranges = server.cdn.rangeHeaders(weightsPath());
    ASSERT_GE(ranges.size(), 2);
    EXPECT_TRUE(ranges.first().isEmpty());
    qint64 previous = 0;
    for (const QByteArray& range : ranges.mid(1)) {
        if (range.isEmpty()) continue;
        ASSERT_TRUE(range.startsWith("bytes=") && range.endsWith('-')) << range.toStdString();
        const qint64 offset = range.mid(6).chopped(1).toLongLong();
        EXPECT_GE(offset, previous);
        previous = offset;
    }
    EXPECT_GT(previous, 0);
    // Starting over each time would send at least twice the file.
    EXPECT_LT(server.cdn.bytesSent(weightsPath()), 2 * size);
}

TEST_F(HubDownloadTest, ARestartGoesOnFromThePartialFile)
{
    const qint64 size = QFileInfo(fixture + u'/' + weights).size();
    server.cdn.throttle(weightsPath(), 16 * 1024, 20);
    CancellationToken token;
    const QString partialPath = staging() + u'/' + weights + QStringLiteral(".partial");
    onProgress = [&](qint64) {
        if (QFileInfo(partialPath).size() > size / 2) token.cancel();
    };
    EXPECT_THROW(fetch(std::nullopt, token), CancellationError);
    onProgress = nullptr;
    const qint64 kept = QFileInfo(partialPath).size();
    ASSERT_GT(kept, 0);

    server.cdn.clearBehaviours();
    fetch();
    expectFixtureFiles();
    const QList<QByteArray> ranges = server.cdn.rangeHeaders(weightsPath());
    ASSERT_EQ(ranges.size(), 2);
    EXPECT_EQ(ranges[1], "bytes=" + QByteArray::number(kept) + '-');
    // Files finished before the restart are not fetched again.
    EXPECT_EQ(server.hub.requestCount(HubServer::resolvePath(repo, commit, QStringLiteral("vocab.json"))), 1);

    // A server that ignores the range sends the whole file again, which is still verified.
    QFile::remove(staging() + u'/' + weights);
    QFile partial(staging() + u'/' + weights + QStringLiteral(".partial"));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write(TestFiles::read(fixture + u'/' + weights).left(1000));
    partial.close();
    ModelManifest stale = *ModelManifest::read(staging());
    stale.files.remove(weights);
    ASSERT_FALSE(stale.write(staging()));
    server.cdn.ignoreRange(weightsPath());
    fetch();
    expectFixtureFiles();

    // Killed after the last byte but before the file took its name: the host has nothing past
    // the end (416), so the file is fetched whole again.
    server.cdn.clearBehaviours();
    QFile::rename(staging() + u'/' + weights, partialPath);
    ASSERT_FALSE(stale.write(staging()));
    fetch();
    expectFixtureFiles();
    EXPECT_EQ(server.cdn.rangeHeaders(weightsPath()).last(), QByteArray());
}

TEST_F(HubDownloadTest, RefusesWhatDoesNotVerify)
{
    const QByteArray original = TestFiles::read(fixture + u'/' + weights);
    QByteArray flipped = original;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        DownloadError::Case expected;
        QString badFile;
    };
    const std::vector<Case> cases{
        {"wrong weights", [&] { server.tamper(repo, commit, weights, flipped); },
         DownloadError::Case::checksumMismatch, weights},
        {"weights from another commit", [&] { server.reportCommit(repo, commit, weights, QString(40, u'a')); },
         DownloadError::Case::wrongCommit, weights},
        {"small file from another commit",
         [&] { server.reportCommit(repo, commit, QStringLiteral("vocab.json"), QString(40, u'b')); },
         DownloadError::Case::wrongCommit, QStringLiteral("vocab.json")},
        {"weights longer than declared", [&] { server.tamper(repo, commit, weights, original + "tail"); },
         DownloadError::Case::tooLarge, weights},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(staging()).removeRecursively();
        server.publishFolder(repo, commit, commit, fixture, {weights});
        c.arrange();
        const std::optional<DownloadError> error = failure();
        ASSERT_TRUE(error) << "accepted";
        EXPECT_EQ(error->errorCase(), c.expected) << error->what();
        EXPECT_FALSE(QFileInfo::exists(staging() + u'/' + c.badFile));
    }
}

// A small file carries no hash from the host; once an install has verified it, another copy of
// the same commit must match what was recorded.
TEST_F(HubDownloadTest, ASmallFileMustMatchTheHashRecordedForItsCommit)
{
    const ModelManifest first = fetch();
    QDir(staging()).removeRecursively();
    server.publish(repo, commit, commit, QStringLiteral("vocab.json"), "{\"tampered\": 1}", false);
    const std::optional<DownloadError> error = failure(first);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), DownloadError::Case::checksumMismatch);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("vocab.json failed verification"))) << error->what();
}

TEST_F(HubDownloadTest, RefusesPlainHttpAndTooLittleSpaceBeforeAnyRequest)
{
    std::optional<DownloadError> error = failure(std::nullopt, -1, QStringLiteral("http://models.example.org"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), DownloadError::Case::insecureHost);

    error = failure(std::nullopt, qint64(1) << 60);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), DownloadError::Case::notEnoughSpace);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Not enough free space in ") + staging()))
        << error->what();
    EXPECT_TRUE(server.hub.requestedPaths().isEmpty());
}

// Weights a host serves directly, without the hash large-file storage declares, are not taken
// on their size alone; a small file is.
TEST_F(HubDownloadTest, ABigFileWithoutAnyHashIsRefused)
{
    const QString bin = QStringLiteral("pytorch_model.bin");
    server.publish(repo, commit, commit, bin, QByteArray(11 * 1000 * 1000, 'w'), false);
    source.files = {{QStringLiteral("config.json"), QString()}, {bin, QString()}};
    const std::optional<DownloadError> error = failure(std::nullopt, 12 * 1000 * 1000);
    ASSERT_TRUE(error) << "accepted without a hash";
    EXPECT_EQ(error->errorCase(), DownloadError::Case::undeclaredChecksum);
    EXPECT_EQ(error->description(), QStringLiteral("The model host declared no checksum for pytorch_model.bin."));
    EXPECT_TRUE(QFileInfo::exists(staging() + QStringLiteral("/config.json")));
    EXPECT_FALSE(QFileInfo::exists(staging() + u'/' + bin));
}

// A body that never ends stops a few megabytes past what is known of its size (the host's
// declared size, else the catalog's estimate for the model), and its partial file goes: resuming
// it would only bring more.
TEST_F(HubDownloadTest, AnEndlessBodyStopsNearItsExpectedSizeAndLeavesNoPartialFile)
{
    const qint64 weightsSize = QFileInfo(fixture + u'/' + weights).size();
    const QString config = QStringLiteral("config.json");
    struct Case {
        const char* name;
        QString file;
        bool hostDeclaresSize;
        qint64 expectedSize;
    };
    const std::vector<Case> cases{
        {"small file, no length", config, false, total},
        {"weights, size declared on the redirect", weights, true, weightsSize},
        {"weights, no size anywhere", weights, false, total},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(staging()).removeRecursively();
        reports.clear();
        server.hub.clearBehaviours();
        server.cdn.clearBehaviours();
        server.publishFolder(repo, commit, commit, fixture, {weights});
        LoopbackHttpServer& body = server.bodyServer(repo, commit, c.file);
        const QString path = server.bodyPath(repo, commit, c.file);
        body.omitContentLength(path);
        body.sendEndlessly(path);
        if (!c.hostDeclaresSize && c.file == weights)
            server.hub.setHeader(HubServer::resolvePath(repo, commit, weights), "X-Linked-Size", "");
        source.files = {{c.file, QString()}};

        const std::optional<DownloadError> error = failure(std::nullopt, total);
        ASSERT_TRUE(error) << "an endless body was accepted";
        EXPECT_EQ(error->errorCase(), DownloadError::Case::tooLarge) << error->what();
        EXPECT_TRUE(error->description().contains(c.file)) << error->what();
        EXPECT_TRUE(error->description().contains(QStringLiteral(" bytes expected for ") + c.file)) << error->what();
        // What reached the disk stops at the cap; what the server sent beyond it is what the
        // sockets of both ends and the reply's buffer held when the client stopped reading
        // (tcp_rmem alone may grow to 32 MB, more on a loaded machine's slow reader), far from
        // the hundreds of megabytes an unthrottled reader took.
        const qint64 cap = c.expectedSize + c.expectedSize / 200 + 8 * 1000 * 1000;
        qint64 written = 0;
        for (const auto& report : reports) written = std::max(written, report.first);
        EXPECT_LE(written, cap);
        const qint64 sent = body.bytesSent(path);
        EXPECT_GT(sent, c.expectedSize);
        EXPECT_LT(sent, cap + 128 * 1000 * 1000);
        EXPECT_FALSE(QFileInfo::exists(staging() + u'/' + c.file + QStringLiteral(".partial")));
        EXPECT_FALSE(QFileInfo::exists(staging() + u'/' + c.file));
    }
}
