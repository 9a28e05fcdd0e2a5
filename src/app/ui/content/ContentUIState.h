#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The main window's own state: which popover or sheet is open and the audio file waiting for
// the replace confirmation. It lives and dies with the window.
class ContentUIState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool showModels() const { return showModels_; }
    bool showLanguages() const { return showLanguages_; }
    bool showAbout() const { return showAbout_; }
    const std::optional<QString>& pendingAudioFile() const { return pendingAudioFile_; }
    bool showAudioFileReplaceConfirmation() const { return showAudioFileReplaceConfirmation_; }

    void setShowModels(bool show) { assign(showModels_, show); }
    void setShowLanguages(bool show) { assign(showLanguages_, show); }
    void setShowAbout(bool show) { assign(showAbout_, show); }
    void setPendingAudioFile(std::optional<QString> file) { assign(pendingAudioFile_, file); }
    void setShowAudioFileReplaceConfirmation(bool show)
    {
        assign(showAudioFileReplaceConfirmation_, show);
    }

signals:
    void changed();

private:
    template <typename T>
    void assign(T& member, const T& value)
    {
        if (member == value) return;
        member = value;
        emit changed();
    }

    bool showModels_ = false;
    bool showLanguages_ = false;
    bool showAbout_ = false;
    std::optional<QString> pendingAudioFile_;
    bool showAudioFileReplaceConfirmation_ = false;
};
