#pragma once

#include <QMenu>
#include <QObject>

class AppModel;
class MainWindow;
class QAction;
class QSystemTrayIcon;

// The application in the desktop's tray, where the desktop has one: its menu shows or hides
// the window, listens or stops, and opens the captions; a click on the icon shows or hides the
// window. Where there is no tray the window is used as before and nothing else changes.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(AppModel& model, MainWindow& window, QObject* parent = nullptr);

    // Whether the icon is in a tray.
    bool isShown() const { return icon_ != nullptr; }
    QMenu* menu() { return &menu_; }
    QAction* showHideAction() const { return showHide_; }
    QAction* listenAction() const { return listen_; }

private:
    void refresh();
    void toggleWindow();

    AppModel& model_;
    MainWindow& window_;
    QMenu menu_;
    QAction* showHide_;
    QAction* listen_;
    QSystemTrayIcon* icon_ = nullptr;
};
