/*
 * Builds the main window around the content view and a caption window owned separately, and keeps
 * the menu commands in step with the model. Most actions call the model or the content view
 * directly. refresh recomputes the enabled state of the commands that depend on state. It runs on
 * each model change, on each change in whether updates can be checked, and once at construction
 * after the menus exist. Dropped files and openFiles both pass local paths to the content view for
 * transcription.
 */
#include "app/ui/MainWindow.h"

#include "app/session/AppModel.h"
#include "app/ui/captions/CaptionWindow.h"
#include "app/ui/content/ContentUIState.h"
#include "app/ui/content/ContentView.h"
#include "app/ui/controls/FocusRing.h"
#include "app/ui/dictionary/DictionarySheet.h"
#include "app/ui/panes/FindBar.h"
#include "app/ui/panes/TranscriptPane.h"
#include "app/ui/update/AppUpdater.h"
#include "core/support/FontScale.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

MainWindow::MainWindow(AppModel& model, AppUpdater& updater, QWidget* parent)
    : QMainWindow(parent)
    , model_(model)
    , updater_(updater)
    , content_(new ContentView(model, updater, this))
    , captionWindow_(std::make_unique<CaptionWindow>(model, *model.services().settings))
{
    setWindowTitle(QStringLiteral("Orvane"));
    FocusRing::install();
    setCentralWidget(content_);
    setAcceptDrops(true);
    buildMenus();
    resize(612, 720);
    // The model and updater signals are connected only after buildMenus, because refresh
    // dereferences action pointers that start as null.
    connect(&model_, &AppModel::changed, this, &MainWindow::refresh);
    connect(&updater_, &AppUpdater::canCheckForUpdatesChanged, this, &MainWindow::refresh);
    refresh();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    openAudio_ = file->addAction(QStringLiteral("Open Audio\u2026"));
    openAudio_->setShortcut(QKeySequence::Open);
    connect(openAudio_, &QAction::triggered, this, [this] { content_->chooseAudioFile(); });
    save_ = file->addAction(QStringLiteral("Save Transcript\u2026"));
    save_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The model is the context object, so the connection ends if the model is destroyed first.
    connect(save_, &QAction::triggered, &model_, [this] { model_.saveTranscript(); });
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::quit);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    undoClear_ = edit->addAction(QStringLiteral("Undo Clear"));
    undoClear_->setShortcut(QKeySequence::Undo);
    connect(undoClear_, &QAction::triggered, &model_, [this] { model_.undoClear(); });
    clear_ = edit->addAction(QStringLiteral("Clear Transcript"));
    clear_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    connect(clear_, &QAction::triggered, &model_, [this] { model_.clearTranscript(); });
    edit->addSeparator();
    dictionary_ = edit->addAction(QStringLiteral("Dictionary\u2026"));
    connect(dictionary_, &QAction::triggered, this, &MainWindow::openDictionary);
    edit->addSeparator();
    find_ = edit->addAction(QStringLiteral("Find\u2026"));
    find_->setShortcut(QKeySequence::Find);
    // Find opens the find bar inside the transcript pane rather than a dialog.
    connect(find_, &QAction::triggered, this,
            [this] { content_->transcriptPane()->findBar()->open(); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    zoomIn_ = view->addAction(QStringLiteral("Zoom In"));
    // Ctrl+= as well, since + needs Shift on most layouts.
    zoomIn_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus),
                           QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    connect(zoomIn_, &QAction::triggered, &model_,
            [this] { model_.setFontScale(FontScale::increased(model_.fontScale())); });
    zoomOut_ = view->addAction(QStringLiteral("Zoom Out"));
    zoomOut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    connect(zoomOut_, &QAction::triggered, &model_,
            [this] { model_.setFontScale(FontScale::decreased(model_.fontScale())); });
    actualSize_ = view->addAction(QStringLiteral("Actual Size"));
    actualSize_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    connect(actualSize_, &QAction::triggered, &model_, [this] { model_.setFontScale(1.0); });
    view->addSeparator();
    captions_ = view->addAction(QStringLiteral("Captions"));
    captions_->setCheckable(true);
    captions_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    // The action and the window are tied in both directions. setChecked emits toggled only on a
    // real change, so the two connections do not loop.
    connect(captions_, &QAction::toggled, captionWindow_.get(), &QWidget::setVisible);
    connect(captionWindow_.get(), &CaptionWindow::visibilityChanged, captions_,
            &QAction::setChecked);
    // Also the way back to the captions' options once clicks pass through them.
    view->addMenu(captionWindow_->optionsMenu());
    view->addSeparator();
    textWhileSpeaking_ = view->addAction(QStringLiteral("Show Text While Speaking"));
    textWhileSpeaking_->setCheckable(true);
    // The initial check is set before toggled is connected, so starting up does not write the
    // value back to the model.
    textWhileSpeaking_->setChecked(model_.showsTextWhileSpeaking());
    connect(textWhileSpeaking_, &QAction::toggled, &model_, &AppModel::setShowsTextWhileSpeaking);
    // Keeps the item in step when the setting changes elsewhere. Setting the same value emits
    // nothing, which ends the loop.
    connect(&model_, &AppModel::showsTextWhileSpeakingChanged, textWhileSpeaking_,
            [this] { textWhileSpeaking_->setChecked(model_.showsTextWhileSpeaking()); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    QAction* about = help->addAction(QStringLiteral("About Orvane"));
    about->setMenuRole(QAction::AboutRole);
    // About is shown by raising a flag in the content view's UI state, not by opening a dialog
    // here.
    connect(about, &QAction::triggered, this, [this] { content_->ui().setShowAbout(true); });
    checkForUpdates_ = help->addAction(QStringLiteral("Check for Updates\u2026"));
    connect(checkForUpdates_, &QAction::triggered, &updater_, &AppUpdater::checkForUpdates);
}

namespace {

// Null MIME data, or data with no local file URL, gives an empty list.
QStringList localFiles(const QMimeData* data)
{
    QStringList files;
    if (!data) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

} // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Any local file is taken, so that a file Orvane cannot read is named rather than ignored.
    if (!localFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    openFiles(files);
}

void MainWindow::openFiles(const QStringList& paths)
{
    content_->transcribeFiles(paths);
}

void MainWindow::bringForward()
{
    // The minimised flag is cleared first, because show() alone would leave a minimised window
    // minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::openDictionary()
{
    // The sheet deletes itself when closed and blocks only this window while open.
    auto* sheet = new DictionarySheet(model_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

void MainWindow::refresh()
{
    save_->setEnabled(model_.canSave());
    // Open Audio is also disabled while a session is starting.
    openAudio_->setEnabled(model_.canTranscribeAudioFiles() && !model_.isStarting());
    // Clearing is blocked while listening and when there is nothing to clear.
    clear_->setEnabled(!model_.isActive() && !model_.transcript().isEmpty());
    undoClear_->setEnabled(model_.canUndoClear());
    zoomIn_->setEnabled(FontScale::canIncrease(model_.fontScale()));
    zoomOut_->setEnabled(FontScale::canDecrease(model_.fontScale()));
    // An exact comparison works because Actual Size sets exactly 1.0.
    actualSize_->setEnabled(model_.fontScale() != 1.0);
    checkForUpdates_->setEnabled(updater_.canCheckForUpdates());
}
