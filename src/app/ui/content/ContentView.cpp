/*
 * Builds the main window's content column and connects it to two sources of state: the AppModel,
 * whose changes update pane visibility and the toast, and ContentUIState, whose changes go to
 * applyUIState, which opens or closes the language popover, the model popover, the about sheet and
 * the replace confirmation to match its flags. Controls ask for these by setting flags rather than
 * opening widgets, and each popup's dismissal writes false back, so the flags and the screen stay
 * in step. Audio files come through the chooser coroutine or transcribeFiles; when a transcript
 * already exists, both park the files and raise the replace question, whose answer starts the run
 * or drops them.
 */
#include "app/ui/content/ContentView.h"

#include "app/services/AudioFilePanel.h"
#include "app/session/AppModel.h"
#include "app/ui/content/BannerStack.h"
#include "app/ui/content/ContentUIState.h"
#include "app/ui/content/ControlPanel.h"
#include "app/ui/content/FooterBar.h"
#include "app/ui/content/HeaderBar.h"
#include "app/ui/content/LanguagePopover.h"
#include "app/ui/content/ReplaceConfirmation.h"
#include "app/ui/content/StatusToast.h"
#include "app/ui/about/AboutSheet.h"
#include "app/ui/controls/CapsuleButton.h"
#include "app/ui/dictionary/DictionarySheet.h"
#include "app/ui/models/ModelPopover.h"
#include "app/ui/update/AppUpdater.h"
#include "app/ui/panes/TranscriptPane.h"
#include "app/ui/panes/TranslationPane.h"
#include "app/ui/widgets/ScaledFont.h"
#include "core/speech/AudioFileSupport.h"

#include <QVBoxLayout>

ContentView::ContentView(AppModel& model, AppUpdater& updater, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , updater_(updater)
    , ui_(new ContentUIState(this))
    , chooseFile_(&AudioFilePanel::chooseAudioFile)
    , header_(new HeaderBar(model, this))
    , banners_(new BannerStack(model, this))
    , controls_(new ControlPanel(model, this))
    , transcriptPane_(new TranscriptPane(model, this))
    , translationPane_(new TranslationPane(model, this))
    , footer_(new FooterBar(model, this))
    , toast_(new StatusToast(this))
    , languages_(new LanguagePopover(model, this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(banners_);
    column->addWidget(controls_);
    // The two panes share the remaining height equally, and the column gives only them stretch, so
    // header, banners, controls and footer keep their natural heights.
    auto* panes = new QVBoxLayout;
    panes->setContentsMargins(18, 0, 18, 14);
    panes->setSpacing(10);
    panes->addWidget(transcriptPane_, 1);
    panes->addWidget(translationPane_, 1);
    column->addLayout(panes, 1);
    column->addWidget(footer_);

    connect(header_, &HeaderBar::languageButtonClicked, ui_,
            [this] { ui_->setShowLanguages(!ui_->showLanguages()); });
    connect(header_, &HeaderBar::modelButtonClicked, ui_,
            [this] { ui_->setShowModels(!ui_->showModels()); });
    connect(languages_, &LanguagePopover::closed, ui_, [this] { ui_->setShowLanguages(false); });
    connect(transcriptPane_, &TranscriptPane::manageModelsRequested, ui_,
            [this] { ui_->setShowModels(true); });
    connect(translationPane_, &TranslationPane::manageModelsRequested, ui_,
            [this] { ui_->setShowModels(true); });
    connect(controls_, &ControlPanel::transcribeFileClicked, this, [this] { chooseAudioFile(); });
    connect(footer_, &FooterBar::aboutClicked, ui_, [this] { ui_->setShowAbout(true); });
    connect(ui_, &ContentUIState::changed, this, &ContentView::applyUIState);
    connect(&model_, &AppModel::changed, this, &ContentView::refresh);
    connect(&model_, &AppModel::fontScaleChanged, this,
            [this] { ScaledFont::setScale(this, model_.fontScale()); });
    // The install runs whenever a configuration has been set; a change to none starts nothing.
    connect(&model_, &AppModel::translationInstallConfigurationChanged, this, [this] {
        if (model_.translationInstallConfiguration()) model_.runTranslationInstallTask();
    });
    // The signal fires only on later changes, so the current scale is applied here once.
    ScaledFont::setScale(this, model_.fontScale());
    refresh();
}

ContentView::~ContentView() = default;

ReplaceConfirmation* ContentView::replaceConfirmation() const
{
    return confirmation_;
}

ModelPopover* ContentView::modelPopover() const
{
    return models_;
}

AboutSheet* ContentView::aboutSheet() const
{
    return about_;
}

void ContentView::refresh()
{
    // The translation pane takes no room while translation is off, leaving the transcript the full
    // height.
    translationPane_->setVisible(model_.translationTarget() != TranslationTarget::off);
    toast_->setMessage(model_.savedMessage());
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Done on every showing, not only the first.
    model_.refreshModelStates();
    // The updater closes the about sheet before it takes over the application.
    QPointer<ContentUIState> ui(ui_);
    updater_.setDismissPresentedSheets([ui] {
        if (ui) ui->setShowAbout(false);
    });
    if (QWidget* top = window()) {
        top->raise();
        top->activateWindow();
    }
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    toast_->reposition();
}

void ContentView::applyUIState()
{
    // Acting only when flag and visibility disagree keeps repeated changed signals from reopening
    // or reclosing the popover.
    if (ui_->showLanguages() && !languages_->isVisible()) {
        languages_->popUp(header_->languageButton());
    } else if (!ui_->showLanguages() && languages_->isVisible()) {
        languages_->close();
    }
    showModels(ui_->showModels());
    showAbout(ui_->showAbout());
    // confirmation_ becomes null once the box deletes itself on close, so a new question opens
    // only when none is up.
    if (ui_->showAudioFileReplaceConfirmation() && !confirmation_) askToReplace();
}

void ContentView::showModels(bool show)
{
    if (!show) {
        // The popover is made once, on first request, and kept; later requests show the same one
        // again.
        if (models_ && models_->isVisible()) models_->close();
        return;
    }
    if (models_ && models_->isVisible()) return;
    if (!models_) {
        models_ = new ModelPopover(model_, this);
        connect(models_, &ModelPopover::dismissed, ui_, [this] { ui_->setShowModels(false); });
    }
    models_->showBelow(header_->modelButton());
}

void ContentView::showAbout(bool show)
{
    if (!show) {
        if (about_) about_->close();
        return;
    }
    // The sheet deletes itself when closed and about_ becomes null, so the next request builds a
    // fresh sheet.
    if (about_) return;
    about_ = new AboutSheet(
        updater_, model_.fontScale(),
        [this](QWidget* parent) -> QDialog* { return new DictionarySheet(model_, parent); }, this);
    about_->setAttribute(Qt::WA_DeleteOnClose);
    connect(about_, &AboutSheet::fontScaleRequested, &model_,
            [this](double scale) { model_.setFontScale(scale); });
    // Using about_ as the context ends this connection when the sheet is deleted.
    connect(&model_, &AppModel::fontScaleChanged, about_,
            [this] { about_->setFontScale(model_.fontScale()); });
    connect(about_, &QDialog::finished, ui_, [this] { ui_->setShowAbout(false); });
    about_->open();
}

QCoro::Task<> ContentView::chooseAudioFile()
{
    // The coroutine resumes after the chooser finishes, when the view may already be gone, so self
    // is checked before any member is used.
    QPointer<ContentView> self(this);
    auto choosing = chooseFile_();
    const std::optional<QString> file = co_await choosing;
    if (!self || !file) co_return;
    // With a transcript on show, the file is parked and the question asked; otherwise it is
    // transcribed at once.
    if (model_.hasTranscriptText()) {
        ui_->setPendingAudioFile(file);
        ui_->setShowAudioFileReplaceConfirmation(true);
    } else {
        model_.transcribeAudioFile(*file);
    }
}

void ContentView::transcribeFiles(const QStringList& paths)
{
    QStringList readable, refused;
    // Paths are split by AudioFileSupport::isSupported, keeping their order: if it accepts "a" and
    // rejects "b", the list ["a", "b"] gives readable ["a"] and refused ["b"].
    for (const QString& path : paths) (AudioFileSupport::isSupported(path) ? readable : refused) << path;
    if (!readable.isEmpty() && model_.canTranscribeAudioFiles()) {
        if (model_.hasTranscriptText()) {
            // The question names the first file; the rest wait here and join it if the user
            // replaces: ["a", "b", "c"] parks "a" with more ["b", "c"] and runs all three in that
            // order.
            pendingMoreFiles_ = readable.mid(1);
            ui_->setPendingAudioFile(readable.first());
            ui_->setShowAudioFileReplaceConfirmation(true);
        } else {
            model_.transcribeAudioFiles(readable);
        }
    }
    // Said after a run has started, which clears the banner of the run before.
    if (!refused.isEmpty()) model_.refuseAudioFiles(refused);
}

void ContentView::askToReplace()
{
    confirmation_ = new ReplaceConfirmation(ui_->pendingAudioFile(), this);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) {
        // confirmation_ is checked because the guarded pointer may already be null when this runs.
        answerReplace(confirmation_ && button == confirmation_->replaceButton());
    });
    // Closing the box any other way is a cancel.
    connect(confirmation_, &QDialog::finished, this, [this] {
        // After a button click answerReplace has already cleared the flag, so finishing does not
        // answer a second time.
        if (ui_->showAudioFileReplaceConfirmation()) answerReplace(false);
    });
    confirmation_->open();
}

void ContentView::answerReplace(bool replace)
{
    const std::optional<QString> file = ui_->pendingAudioFile();
    // The extra files are emptied in both answers, so those of a declined question never join a
    // later run.
    const QStringList more = std::exchange(pendingMoreFiles_, {});
    ui_->setPendingAudioFile(std::nullopt);
    ui_->setShowAudioFileReplaceConfirmation(false);
    // Nothing runs on a cancel or when no file is parked.
    if (replace && file) model_.transcribeAudioFiles(QStringList{*file} + more);
}

QSize ContentView::minimumSizeHint() const
{
    // At least 560 x 640, and wider where the rows need it at a large text size: a fixed
    // minimum would override the layout's, and the status would be cut.
    return QWidget::minimumSizeHint().expandedTo(QSize(560, 640));
}
