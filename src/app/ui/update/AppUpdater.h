#pragma once

#include "app/ui/update/UpdateCheckResult.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <QVersionNumber>

#include <functional>

// Checks the update feed when the user asks and shows what it found in a dialog: a newer
// release with its download link, "up to date", or why the check failed. One check runs at a
// time; canCheckForUpdates is false while it does.
class AppUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    // The feed address of the build settings and the running version.
    explicit AppUpdater(QObject* parent = nullptr);
    AppUpdater(QUrl feedURL, QVersionNumber currentVersion, QObject* parent = nullptr);

    static QUrl defaultFeedURL();

    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    QUrl feedURL() const { return feedURL_; }

    // The main window closes its sheets through this before an update takes over.
    void setDismissPresentedSheets(std::function<void()> hook) { dismissPresentedSheets_ = std::move(hook); }

    // Starts a check whose result appears in a dialog; ignored while a check runs.
    void checkForUpdates();
    // The check itself: fetches and reads the feed. Throws UpdateError.
    QCoro::Task<UpdateCheckResult> check();

    // Called before the application is replaced by an update: no sheet may stay attached to a
    // window when it quits.
    void updaterWillRelaunchApplication();

signals:
    void canCheckForUpdatesChanged(bool canCheck);

private:
    QCoro::Task<> checkAndPresent();
    void setCanCheckForUpdates(bool canCheck);

    QUrl feedURL_;
    QVersionNumber currentVersion_;
    bool canCheckForUpdates_ = true;
    std::function<void()> dismissPresentedSheets_;
    QNetworkAccessManager network_;
};
