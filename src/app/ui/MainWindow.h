#pragma once

#include <QMainWindow>

class AppModel;
class AppUpdater;
class ContentView;
class QAction;

// The application's one window: the content view under a menu bar whose commands follow the
// controller's state (Save Transcript, Clear Transcript, Zoom In and Out) and the updater's.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppModel& model, AppUpdater& updater, QWidget* parent = nullptr);

    ContentView* content() const { return content_; }
    QAction* saveAction() const { return save_; }
    QAction* clearAction() const { return clear_; }
    QAction* zoomInAction() const { return zoomIn_; }
    QAction* zoomOutAction() const { return zoomOut_; }
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    QAction* dictionaryAction() const { return dictionary_; }

private:
    void buildMenus();
    void refresh();

    void openDictionary();

    AppModel& model_;
    AppUpdater& updater_;
    ContentView* content_;
    QAction* save_ = nullptr;
    QAction* clear_ = nullptr;
    QAction* zoomIn_ = nullptr;
    QAction* zoomOut_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* dictionary_ = nullptr;
};
