/*
 * Drives AppUpdater against a loopback HTTP server serving a JSON feed with version, downloadURL
 * and optional notes. checkForUpdates() runs a check and shows the outcome in an
 * UpdateResultDialog, which tests find by polling the top-level widgets. check() gives a result
 * that blockingWait turns into an UpdateCheckResult, or into a thrown UpdateError.
 * canCheckForUpdates is off while a check runs, and its changes are signalled. TearDown closes
 * dialogs left over, so the next test does not find them.
 */
#include "OpenedUrls.h"
#include "support/BlockingWait.h"
#include "support/LoopbackHttpServer.h"
#include "support/RefusingPort.h"

#include "app/ui/about/AboutSheet.h"
#include "app/ui/update/AppUpdater.h"
#include "app/ui/update/UpdateError.h"
#include "app/ui/update/UpdateResultDialog.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A feed newer than 0.1.0 that carries every field, notes included.
const QByteArray newerFeed = R"({"version": "0.2.0",
  "downloadURL": "https://orvane.app/download/orvane_0.2.0_amd64.deb",
  "notes": "Faster start."})";

// Builds a feed with only version and downloadURL; the version is pasted in raw, so a non-numeric
// one tests parsing.
QByteArray feedWithVersion(const char* version)
{
    return QByteArray(R"({"version": ")") + version
        + R"(", "downloadURL": "https://orvane.app/download/latest.deb"})";
}

// Returns the first visible result dialog, or nullptr while a check is still running.
UpdateResultDialog* shownResult()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<UpdateResultDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Closing must hide each dialog, or this loop would never end; the deferred-delete pass then
// removes whatever the closes queued.
void closeResults()
{
    while (UpdateResultDialog* dialog = shownResult()) dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Each test gets its own server, so bodies and failures set in one test do not carry over.
class AppUpdaterTest : public ::testing::Test {
protected:
    void TearDown() override { closeResults(); }

    QUrl feed() const { return QUrl(server.baseUrl() + QStringLiteral("/feed.json")); }

    LoopbackHttpServer server;
};

} // namespace

TEST_F(AppUpdaterTest, ANewerReleaseIsOfferedWithItsDownloadLink)
{
    server.setBody(QStringLiteral("/feed.json"), newerFeed);
    AppUpdater updater(feed(), QVersionNumber(0, 1, 0));
    OpenedUrls opened;

    // The result appears asynchronously, so the test polls for the dialog rather than reading a
    // return value.
    updater.checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([] { return shownResult() != nullptr; }));
    UpdateResultDialog* dialog = shownResult();
    EXPECT_EQ(dialog->heading(), QStringLiteral("A new version of Orvane is available"));
    EXPECT_EQ(dialog->message(),
              QStringLiteral("Orvane 0.2.0 is available; you have 0.1.0.\nDownload Orvane 0.2.0"));
    EXPECT_EQ(dialog->downloadURL(), QUrl(QStringLiteral("https://orvane.app/download/orvane_0.2.0_amd64.deb")));

    QPushButton* download = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Download")) download = button;
    ASSERT_TRUE(download);
    // Download hands the feed's downloadURL to the desktop, which OpenedUrls records.
    QTest::mouseClick(download, Qt::LeftButton);
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0], dialog->downloadURL());
}

TEST_F(AppUpdaterTest, ComparesVersionsByNumberNotByText)
{
    const struct {
        const char* current;
        const char* latest;
        bool available;
    } cases[] = {
        {"0.1.0", "0.2.0", true},   {"0.1.0", "0.1.0", false}, {"0.1.0", "0.0.9", false},
        {"0.9.0", "0.10.0", true},  {"0.1.0", "0.1.0.1", true}, {"1.2", "1.2.0", false},
    };
    for (const auto& c : cases) {
        server.setBody(QStringLiteral("/feed.json"), feedWithVersion(c.latest));
        AppUpdater updater(feed(), QVersionNumber::fromString(QString::fromLatin1(c.current)));
        // Waits on the check without a dialog, so only the comparison is tested.
        const UpdateCheckResult result = TestSupport::blockingWait(updater.check());
        EXPECT_EQ(result.isUpdateAvailable(), c.available) << c.current << " -> " << c.latest;
    }
}

TEST_F(AppUpdaterTest, TheSameVersionIsUpToDate)
{
    server.setBody(QStringLiteral("/feed.json"), feedWithVersion("0.1.0"));
    AppUpdater updater(feed(), QVersionNumber(0, 1, 0));
    updater.checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([] { return shownResult() != nullptr; }));
    EXPECT_EQ(shownResult()->heading(), QStringLiteral("Orvane is up to date"));
    EXPECT_EQ(shownResult()->message(), QStringLiteral("Version 0.1.0 is the newest version available."));
    // Up to date shows no download link.
    EXPECT_TRUE(shownResult()->downloadURL().isEmpty());
}

TEST_F(AppUpdaterTest, AFeedThatCannotBeReadIsAClearError)
{
    const struct {
        int status;
        QByteArray body;
        UpdateError::Case expected;
        const char* description;
    } cases[] = {
        {404, "", UpdateError::Case::httpStatus, "The update server answered with HTTP status 404."},
        {500, "", UpdateError::Case::httpStatus, "The update server answered with HTTP status 500."},
        {200, "{\"version\": \"0.2.0\"", UpdateError::Case::malformedFeed, nullptr},
        {200, "[1, 2]", UpdateError::Case::malformedFeed,
         "The update information could not be read: it is not an object."},
        {200, feedWithVersion("latest"), UpdateError::Case::malformedFeed,
         "The update information could not be read: \"version\" is not a version number."},
        {200, feedWithVersion("1.2.3-beta"), UpdateError::Case::malformedFeed, nullptr},
        {200, R"({"version": "0.2.0", "downloadURL": "http://orvane.app/x.deb"})",
         UpdateError::Case::malformedFeed,
         "The update information could not be read: \"downloadURL\" is not an https address."},
        {200, R"j({"version": "0.2.0", "downloadURL": "javascript:alert(1)"})j",
         UpdateError::Case::malformedFeed, nullptr},
        {200, R"({"version": "0.2.0", "downloadURL": "https://orvane.app/x.deb", "notes": 3})",
         UpdateError::Case::malformedFeed, "The update information could not be read: \"notes\" is not text."},
    };
    for (const auto& c : cases) {
        // Clears the previous case's forced status, so a 200 case is not failed by an earlier 404
        // or 500.
        server.clearBehaviours();
        server.setBody(QStringLiteral("/feed.json"), c.body);
        if (c.status != 200) server.failWith(QStringLiteral("/feed.json"), c.status);
        AppUpdater updater(feed(), QVersionNumber(0, 1, 0));
        try {
            TestSupport::blockingWait(updater.check());
            // Reached only if check() did not throw, which every case here must do.
            ADD_FAILURE() << "no error for " << c.body.constData();
        } catch (const UpdateError& error) {
            EXPECT_EQ(error.errorCase(), c.expected) << c.body.constData();
            if (c.description) {
                EXPECT_EQ(error.description(), QString::fromUtf8(c.description));
            }
        }
        // A failed check must leave the updater ready to check again.
        EXPECT_TRUE(updater.canCheckForUpdates());
    }
}

TEST_F(AppUpdaterTest, AnUnreachableServerIsReportedInTheDialog)
{
    // A port that refuses connections; port 0 means none could be set up, so the test stops.
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    AppUpdater updater(QUrl(refusing.baseUrl() + QStringLiteral("/feed.json")), QVersionNumber(0, 1, 0));
    updater.checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([] { return shownResult() != nullptr; }));
    EXPECT_EQ(shownResult()->heading(), QStringLiteral("Could not check for updates"));
    EXPECT_TRUE(shownResult()->message().startsWith(QStringLiteral("Could not reach the update server: ")));
    EXPECT_TRUE(updater.canCheckForUpdates());
}

TEST_F(AppUpdaterTest, OnlyOneCheckRunsAtATime)
{
    server.setBody(QStringLiteral("/feed.json"), newerFeed);
    // Slows the feed so the first check is still running when the second call arrives.
    server.throttle(QStringLiteral("/feed.json"), 16, 60);
    AppUpdater updater(feed(), QVersionNumber(0, 1, 0));
    QWidget window;
    // The about sheet's Update button follows canCheckForUpdates, so it is disabled while the
    // check runs.
    AboutSheet sheet(updater, 1.0, {}, &window);
    QPushButton* update = nullptr;
    for (QPushButton* button : sheet.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Update")) update = button;
    ASSERT_TRUE(update && update->isEnabled());
    QSignalSpy changes(&updater, &AppUpdater::canCheckForUpdatesChanged);

    QTest::mouseClick(update, Qt::LeftButton);
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_FALSE(update->isEnabled());
    // A second call while one is running is dropped; the request count of 1 below shows no second
    // fetch was made.
    updater.checkForUpdates(); // ignored: one is running
    ASSERT_TRUE(QTest::qWaitFor([] { return shownResult() != nullptr; }, 10000));
    EXPECT_TRUE(updater.canCheckForUpdates());
    EXPECT_TRUE(update->isEnabled());
    EXPECT_EQ(server.requestCount(QStringLiteral("/feed.json")), 1);
    // Exactly two changes are expected, off and then on, with no duplicate emissions.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_FALSE(changes[0][0].toBool());
    EXPECT_TRUE(changes[1][0].toBool());
}

TEST(AppUpdater, RelaunchDismissesEverySheetFirst)
{
    AppUpdater updater(QUrl(QStringLiteral("http://127.0.0.1:9/feed.json")), QVersionNumber(0, 1, 0));
    QWidget window;
    window.show();
    auto* sheet = new QDialog(&window);
    sheet->setWindowModality(Qt::WindowModal);
    auto* nested = new QDialog(sheet);
    nested->setWindowModality(Qt::WindowModal);
    sheet->open();
    nested->open();
    QDialog unattached;
    unattached.show();

    int dismissed = 0;
    updater.setDismissPresentedSheets([&] { ++dismissed; });
    // The relaunch hook runs the dismiss callback once and hides every window-modal dialog
    // attached to the main window, nested ones included, leaving the window itself shown.
    updater.updaterWillRelaunchApplication();
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(nested->isVisible());
    EXPECT_TRUE(window.isVisible());
    // A free-standing window is no sheet and stays.
    EXPECT_TRUE(unattached.isVisible());
}
