/*
 * Exercises a file download against a local HTTP server. A seeded 256 KiB body is served and
 * fetched to a file under an out folder. Each test then checks the content, the progress reports,
 * the error case and any leftover files. The fixture's fetch helper runs one download to
 * completion and records every progress report and the case of the last failure. Tests read
 * reports, lastCase, written() and leftovers() after it returns.
 */
#include "core/support/CancellationError.h"
#include "core/support/DownloadError.h"
#include "core/support/FileDownload.h"
#include "support/BlockingWait.h"
#include "support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace {

class FileDownloadTest : public ::testing::Test {
protected:
    FileDownloadTest()
    {
        // A fixed seed makes the random body the same on every run; fillRange writes size/4 32-bit
        // words, which cover all 256 KiB.
        body.resize(256 * 1024);
        QRandomGenerator generator(7);
        generator.fillRange(reinterpret_cast<quint32*>(body.data()), body.size() / 4);
        server.setBody(QStringLiteral("/files/blob.bin"), body);
    }

    QUrl url(const QString& path = QStringLiteral("/files/blob.bin")) const
    {
        return QUrl(server.baseUrl() + path);
    }
    QString destination() const { return dir.path() + QStringLiteral("/out/blob.bin"); }

    // Runs one download to its end; returns the error's description, if any.
    std::optional<QString> fetch(const QUrl& from, CancellationToken token = {}, qint64 maxBytes = -1)
    {
        // Each call uses its own network manager, which lives only until that download has ended.
        QNetworkAccessManager network;
        try {
            TestSupport::blockingWait(FileDownload::fetch(network, from, destination(),
                                               [this](qint64 done, qint64 total) {
                                                   reports.push_back({done, total});
                                               },
                                               token, maxBytes));
            return std::nullopt;
        } catch (const DownloadError& error) {
            lastCase = error.errorCase();
            return error.description();
        }
    }

    QByteArray written() const
    {
        QFile file(destination());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Anything at all in the destination folder, temporary files included.
    QStringList leftovers() const
    {
        // If the out folder was never made, QDir yields no entries, so the list is empty.
        return QDir(dir.path() + QStringLiteral("/out"))
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    LoopbackHttpServer server;
    QByteArray body;
    std::vector<std::pair<qint64, qint64>> reports;
    std::optional<DownloadError::Case> lastCase;
};

} // namespace

TEST_F(FileDownloadTest, StreamsTheBodyToTheDestinationWithProgress)
{
    ASSERT_EQ(fetch(url()), std::nullopt);
    EXPECT_EQ(written(), body);
    ASSERT_FALSE(reports.empty());
    // The final report gives the full body size as both the bytes done and the total.
    EXPECT_EQ(reports.back(), std::make_pair(qint64(body.size()), qint64(body.size())));
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("blob.bin")});
}

TEST_F(FileDownloadTest, FollowsRedirectsAndAcceptsBodiesWithoutLength)
{
    // The request goes to the redirecting path and must land on the original one, whose reply
    // carries no Content-Length header.
    server.redirectTo(QStringLiteral("/moved/blob.bin"), url().toString());
    server.omitContentLength(QStringLiteral("/files/blob.bin"));
    ASSERT_EQ(fetch(url(QStringLiteral("/moved/blob.bin"))), std::nullopt);
    EXPECT_EQ(written(), body);
}

TEST_F(FileDownloadTest, FailuresLeaveNothingBehind)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::set<DownloadError::Case> expected;
    };
    const QString path = QStringLiteral("/files/blob.bin");
    const std::vector<Case> cases{
        {"missing", [] {}, {DownloadError::Case::httpStatus}},
        {"server error", [&] { server.failWith(path, 500); }, {DownloadError::Case::httpStatus}},
        // Qt reports a cut connection either as an error or as a short body, by timing.
        {"dropped", [&] { server.dropAfter(path, 1000); },
         {DownloadError::Case::network, DownloadError::Case::incomplete}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Behaviours left by the previous case are cleared first, so each case sees only its own
        // arrangement.
        server.clearBehaviours();
        c.arrange();
        // The missing case arranges nothing and asks for a path the server never published.
        const QUrl from = QString(c.name) == "missing" ? url(QStringLiteral("/files/none.bin")) : url();
        const std::optional<QString> error = fetch(from);
        ASSERT_TRUE(error.has_value());
        ASSERT_TRUE(lastCase.has_value());
        EXPECT_TRUE(c.expected.count(*lastCase)) << error->toStdString();
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
    server.clearBehaviours();
    server.failWith(path, 503);
    // The description names only the file's base name, not the whole URL.
    EXPECT_EQ(fetch(url()), QStringLiteral("The server answered 503 for blob.bin."));
}

TEST_F(FileDownloadTest, CancellationAbortsTheTransferAndKeepsAnEarlierFile)
{
    // A first full download puts a complete file in place, which the cancelled second run must
    // leave as it was.
    ASSERT_EQ(fetch(url()), std::nullopt);
    server.throttle(QStringLiteral("/files/blob.bin"), 4096, 20);
    CancellationToken token;
    QNetworkAccessManager network;
    bool cancelled = false;
    try {
        TestSupport::blockingWait(FileDownload::fetch(network, url(), destination(),
                                           [token](qint64 done, qint64) {
                                               // The first report with any bytes cancels through
                                               // the same token that was passed to fetch, while the
                                               // throttled server is still sending.
                                               if (done > 0) token.cancel();
                                           },
                                           token));
    } catch (const CancellationError&) {
        cancelled = true;
    }
    EXPECT_TRUE(cancelled);
    // The complete copy from before is untouched and no temporary file remains.
    EXPECT_EQ(written(), body);
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("blob.bin")});
}

// A body without a length, or with one larger than expected, stops at the expected size instead
// of filling the disk.
TEST_F(FileDownloadTest, ABodyPastTheExpectedSizeIsRefused)
{
    const QString path = QStringLiteral("/files/blob.bin");
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "declared length" : "no length");
        server.clearBehaviours();
        if (!declared) server.omitContentLength(path);
        // The limit is a quarter of the body, 65536 bytes. With or without a declared length, the
        // download must end in tooLarge and leave no file.
        const std::optional<QString> error = fetch(url(), {}, body.size() / 4);
        ASSERT_TRUE(error) << "the whole body was accepted";
        EXPECT_EQ(lastCase, DownloadError::Case::tooLarge);
        EXPECT_EQ(*error, QStringLiteral("The server sent more than the %1 bytes expected for blob.bin.")
                              .arg(body.size() / 4));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    }
    server.clearBehaviours();
    // A limit equal to the body's exact size is not exceeded, so the same download succeeds.
    EXPECT_EQ(fetch(url(), {}, body.size()), std::nullopt);
    EXPECT_EQ(written(), body);
}
