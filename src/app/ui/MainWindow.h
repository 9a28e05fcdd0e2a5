#pragma once

#include <QMainWindow>

#include <memory>

class AppModel;
class AppUpdater;
class CaptionWindow;
class ContentView;
class QAction;

// The application's one window: the content view under a menu bar whose commands follow the
// controller's state (Open Audio, Save Transcript, Clear Transcript, Zoom In and Out) and the
// updater's. Audio files dropped on it, or handed to the application, are transcribed.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppModel& model, AppUpdater& updater, QWidget* parent = nullptr);
    ~MainWindow() override;

    ContentView* content() const { return content_; }
    QAction* saveAction() const { return save_; }
    QAction* openAudioAction() const { return openAudio_; }
    QAction* clearAction() const { return clear_; }
    QAction* zoomInAction() const { return zoomIn_; }
    QAction* zoomOutAction() const { return zoomOut_; }
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    QAction* dictionaryAction() const { return dictionary_; }
    QAction* undoClearAction() const { return undoClear_; }
    QAction* findAction() const { return find_; }
    QAction* actualSizeAction() const { return actualSize_; }
    QAction* captionsAction() const { return captions_; }
    QAction* textWhileSpeakingAction() const { return textWhileSpeaking_; }
    CaptionWindow* captionWindow() const { return captionWindow_.get(); }

    // Transcribes files handed to the application (its command line, a second start), as
    // File > Open Audio and dropping do.
    void openFiles(const QStringList& paths);
    // Shown, unminimised and raised.
    void bringForward();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void refresh();

    void openDictionary();

    AppModel& model_;
    AppUpdater& updater_;
    ContentView* content_;
    QAction* save_ = nullptr;
    QAction* openAudio_ = nullptr;
    QAction* clear_ = nullptr;
    QAction* zoomIn_ = nullptr;
    QAction* zoomOut_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QAction* dictionary_ = nullptr;
    QAction* undoClear_ = nullptr;
    QAction* find_ = nullptr;
    QAction* actualSize_ = nullptr;
    QAction* captions_ = nullptr;
    QAction* textWhileSpeaking_ = nullptr;
    // A window of its own, so it stays on screen while this one is minimised.
    std::unique_ptr<CaptionWindow> captionWindow_;
};
