#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AboutSheet;
class AppModel;
class AppUpdater;
class BannerStack;
class ContentUIState;
class ControlPanel;
class FooterBar;
class HeaderBar;
class LanguagePopover;
class ModelPopover;
class ReplaceConfirmation;
class StatusToast;
class TranscriptPane;
class TranslationPane;

// The whole content of the main window, top to bottom: header, banners, controls, the
// transcript and translation panes, footer; the status toast floats above. It reads everything
// from the controller and calls one controller operation per control.
class ContentView : public QWidget {
    Q_OBJECT
public:
    // Picks the audio file to transcribe; none when the user cancels.
    using AudioFileChooser = std::function<QCoro::Task<std::optional<QString>>()>;

    ContentView(AppModel& model, AppUpdater& updater, QWidget* parent = nullptr);
    ~ContentView() override;

    QSize minimumSizeHint() const override;

    ContentUIState& ui() const { return *ui_; }
    void setAudioFileChooser(AudioFileChooser chooser) { chooseFile_ = std::move(chooser); }
    // Runs the file-choosing flow: choose, then confirm a replace, then transcribe.
    QCoro::Task<> chooseAudioFile();
    // Files handed to the window (dropped): those it cannot read are named in a banner, the rest
    // are transcribed in turn as one transcript, after the same replace question.
    void transcribeFiles(const QStringList& paths);

    HeaderBar* header() const { return header_; }
    BannerStack* banners() const { return banners_; }
    ControlPanel* controlPanel() const { return controls_; }
    TranscriptPane* transcriptPane() const { return transcriptPane_; }
    TranslationPane* translationPane() const { return translationPane_; }
    FooterBar* footer() const { return footer_; }
    StatusToast* toast() const { return toast_; }
    LanguagePopover* languagePopover() const { return languages_; }
    ReplaceConfirmation* replaceConfirmation() const;
    ModelPopover* modelPopover() const;
    AboutSheet* aboutSheet() const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyUIState();
    void refresh();
    void showModels(bool show);
    void showAbout(bool show);
    void askToReplace();
    void answerReplace(bool replace);

    AppModel& model_;
    AppUpdater& updater_;
    ContentUIState* ui_;
    AudioFileChooser chooseFile_;
    // Files after the first one the replace question names.
    QStringList pendingMoreFiles_;
    HeaderBar* header_;
    BannerStack* banners_;
    ControlPanel* controls_;
    TranscriptPane* transcriptPane_;
    TranslationPane* translationPane_;
    FooterBar* footer_;
    StatusToast* toast_;
    LanguagePopover* languages_;
    QPointer<ReplaceConfirmation> confirmation_;
    QPointer<ModelPopover> models_;
    QPointer<AboutSheet> about_;
};
