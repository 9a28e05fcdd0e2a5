/*
 * Runs update checks against a JSON feed and presents their outcome. checkForUpdates starts the
 * coroutine checkAndPresent without waiting for it; that coroutine awaits check and opens an
 * UpdateResultDialog for either the result or the UpdateError. check owns the canCheckForUpdates
 * flag: it clears the flag on entry, and a scope guard sets it back on every exit, so a second
 * check while one is pending is refused. updaterWillRelaunchApplication stands apart and closes
 * open dialogs before a relaunch.
 */
#include "app/ui/update/AppUpdater.h"

#include "app/ui/update/UpdateError.h"
#include "app/ui/update/UpdateResultDialog.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDialog>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(updateLog, "com.tellisk.orvane.update")

namespace {

// A feed is a few hundred bytes; a server that stalls longer than this is not answering.
constexpr int transferTimeoutMs = 15000;

} // namespace

// Delegates with the feed address and version taken from the build's defines.
AppUpdater::AppUpdater(QObject* parent)
    : AppUpdater(defaultFeedURL(), UpdateFeed::parseVersion(QStringLiteral(ORVANE_VERSION)), parent)
{
}

AppUpdater::AppUpdater(QUrl feedURL, QVersionNumber currentVersion, QObject* parent)
    : QObject(parent)
    , feedURL_(std::move(feedURL))
    , currentVersion_(std::move(currentVersion))
{
}

QUrl AppUpdater::defaultFeedURL()
{
    return QUrl(QStringLiteral(ORVANE_UPDATE_FEED_URL));
}

void AppUpdater::setCanCheckForUpdates(bool canCheck)
{
    // Emits only on a real change, so listeners never see a repeated value.
    if (canCheck == canCheckForUpdates_) return;
    canCheckForUpdates_ = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}

void AppUpdater::checkForUpdates()
{
    if (!canCheckForUpdates_) return;
    // Runs on by itself; the updater lives as long as the application.
    checkAndPresent();
}

QCoro::Task<UpdateCheckResult> AppUpdater::check()
{
    // A second check throws instead of waiting; checkForUpdates tests the flag first, so its
    // callers never see this.
    if (!canCheckForUpdates_) throw UpdateError::network(QStringLiteral("a check is already running."));
    setCanCheckForUpdates(false);
    // The coroutine may resume after the updater is destroyed; the QPointer lets the guard and the
    // later test tell.
    const QPointer<AppUpdater> self(this);
    // Re-enables checks however this check ends.
    const auto reenable = qScopeGuard([self] {
        if (self) self->setCanCheckForUpdates(true);
    });

    QNetworkRequest request(feedURL_);
    // Redirects are followed, except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // The cache is bypassed so that an earlier copy of the feed is never reused.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(transferTimeoutMs);
    const QPointer<QNetworkReply> reply = network_.get(request);
    // A reply that has already finished will not emit finished again, so it is not awaited.
    if (!reply->isFinished()) {
        // Named before it is awaited: GCC 12 mishandles temporaries inside a co_await expression.
        auto finished = qCoro(reply.data(), &QNetworkReply::finished);
        co_await finished;
    }
    // Either the updater or the reply may have been destroyed during the wait.
    if (!self || !reply) throw UpdateError::network(QStringLiteral("the check was abandoned."));
    // Deletion waits for the event loop, so the reads below are still valid.
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The HTTP status is checked before the network error, so a 503 reports as httpStatus(503)
    // rather than as network error text. With no HTTP response the status is 0 and falls through
    // to the error test.
    if (status >= 400) throw UpdateError::httpStatus(status);
    if (reply->error() != QNetworkReply::NoError) throw UpdateError::network(reply->errorString());
    // parse throws malformedFeed for a bad feed, which propagates to the caller.
    co_return UpdateCheckResult{currentVersion_, UpdateFeed::parse(reply->readAll())};
}

QCoro::Task<> AppUpdater::checkAndPresent()
{
    const QPointer<AppUpdater> self(this);
    UpdateResultDialog* dialog = nullptr;
    try {
        auto checking = check();
        const UpdateCheckResult result = co_await checking;
        // If the updater went away during the check, no dialog is shown.
        if (!self) co_return;
        dialog = new UpdateResultDialog(result, QApplication::activeWindow());
    } catch (const UpdateError& error) {
        if (!self) co_return;
        qCWarning(updateLog).noquote() << error.description();
        dialog = new UpdateResultDialog(error, QApplication::activeWindow());
    }
    // The dialog deletes itself when closed; open shows it window-modal over its parent, if there
    // is one.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void AppUpdater::updaterWillRelaunchApplication()
{
    qCInfo(updateLog) << "relaunching for update; dismissing presented sheets";
    // The main window's hook runs first, then any dialog still showing is swept up.
    if (dismissPresentedSheets_) dismissPresentedSheets_();
    // A sheet is a dialog attached to a window; end every one still open.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* sheet = qobject_cast<QDialog*>(window);
        // Only visible dialogs with a parent widget are rejected; parentless windows stay.
        if (sheet && sheet->parentWidget() && sheet->isVisible()) sheet->reject();
    }
}
