#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// The folders `listen` runs in. HOME and the XDG folders point at the profile, so the session
// never reads or writes the user's own transcript, settings, dictionary or models; the models
// it needs are linked into it.
class ListenProfile {
public:
    // The user's installed Whisper model folder and translation model folder, read from the
    // environment as it is before a profile is created.
    static std::optional<QString> installedWhisperModel();
    static QString installedTranslationModels();

    // folder empty: a temporary folder, removed with the profile.
    explicit ListenProfile(const QString& folder);
    ListenProfile(const ListenProfile&) = delete;
    ListenProfile& operator=(const ListenProfile&) = delete;

    // Whether the profile folder exists; the reason when it does not.
    const std::optional<QString>& error() const { return error_; }

    // Links every file of a Whisper model folder into a folder of the profile's Whisper folder.
    // The reason when the folder is no model or the links cannot be made.
    std::optional<QString> linkWhisperModel(const QString& modelFolder);
    // Links every translation direction folder below folder into the profile's Marian folder.
    std::optional<QString> linkTranslationModels(const QString& folder);

private:
    std::unique_ptr<QTemporaryDir> temporary_;
    QString path_;
    std::optional<QString> error_;
};
