/*
 * Puts the application in the desktop tray with a menu that shows or hides the window, starts or
 * stops listening, shares the main window's Captions action, and quits. The menu is built and
 * refreshed even when no tray exists, so its actions are always available. Only the icon depends
 * on the tray. refresh relabels the items before the menu opens, on each phase change, and after
 * each toggle.
 */
#include "app/ui/TrayIcon.h"

#include "app/session/AppModel.h"
#include "app/ui/MainWindow.h"

#include <QApplication>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(AppModel& model, MainWindow& window, QObject* parent)
    : QObject(parent)
    , model_(model)
    , window_(window)
    , showHide_(menu_.addAction(QString()))
    , listen_(menu_.addAction(QString()))
{
    connect(showHide_, &QAction::triggered, this, &TrayIcon::toggleWindow);
    connect(listen_, &QAction::triggered, &model_, [this] {
        // A single item does both jobs: it stops when active and listens otherwise.
        if (model_.isActive()) model_.stop();
        else model_.listen();
    });
    menu_.addAction(window_.captionsAction());
    menu_.addSeparator();
    // As File > Quit: a hidden window cannot be closed to end the application.
    connect(menu_.addAction(QStringLiteral("Quit Orvane")), &QAction::triggered, qApp,
            &QApplication::quit);
    connect(&menu_, &QMenu::aboutToShow, this, &TrayIcon::refresh);
    connect(&model_, &AppModel::phaseChanged, this, &TrayIcon::refresh);
    refresh();

    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    icon_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    icon_->setToolTip(QStringLiteral("Orvane"));
    icon_->setContextMenu(&menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a plain click toggles the window. The context click opens the menu instead.
        if (reason == QSystemTrayIcon::Trigger) toggleWindow();
    });
    icon_->show();
}

void TrayIcon::refresh()
{
    // Labels reflect visibility at the moment of the call, so refresh runs before the menu shows.
    showHide_->setText(window_.isVisible() ? QStringLiteral("Hide Window") : QStringLiteral("Show Window"));
    listen_->setText(model_.isActive() ? QStringLiteral("Stop") : QStringLiteral("Listen"));
    // The item is disabled while finishing, when neither stopping nor listening makes sense.
    listen_->setEnabled(model_.phase() != AppModel::Phase::finishing);
}

void TrayIcon::toggleWindow()
{
    if (window_.isVisible()) window_.hide();
    else window_.bringForward();
    refresh();
}
