#pragma once

#include "app/session/ExportChoice.h"
#include "app/session/LiveCapture.h"
#include "core/capture/MicrophoneAccess.h"
#include "core/capture/MicrophoneAuthorization.h"
#include "core/session/AudioMixer.h"
#include "core/session/EngineID.h"
#include "core/session/SpeechEngine.h"
#include "core/support/CancellationToken.h"

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QSettings>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SystemTranslationService;

// The platform services the session controller uses. standard() gives the real ones; tests and
// the command-line tool replace single members.
struct AppModelServices {
    // Where the user chose to export, and the panel's filter at that moment.
    struct SaveLocation {
        QString path;
        ExportChoice filter;
    };

    // User settings (organisation and application "Orvane").
    std::shared_ptr<QSettings> settings;
    // Puts plain text on the clipboard.
    std::function<void(const QString& text)> copyToClipboard;
    // Asks where to export the transcript and in which of the offered forms (the first comes
    // preselected); nothing when the user cancels.
    std::function<QCoro::Task<std::optional<SaveLocation>>(QString suggestedName,
                                                           QList<ExportChoice> offered)>
        chooseSaveLocation;

    // Whether the system speech analyser exists (never on Linux).
    bool appleSpeechSupported = false;
    // The system translation service; none on Linux.
    std::shared_ptr<SystemTranslationService> systemTranslation;

    // The speech model store.
    std::function<bool(EngineID)> isEngineInstalled;
    // The installed model named from its files (optional: without it, the engine's own name).
    std::function<std::optional<QString>(EngineID)> installedEngineName;
    // Stops, keeping what it fetched for the next attempt, once the token is cancelled.
    std::function<QCoro::Task<QString>(EngineID, SpeechEngine::Progress, CancellationToken)> installEngine;
    std::function<std::shared_ptr<SpeechEngine>(EngineID)> makeEngine;

    // A new, stopped capture for one mixer channel.
    std::function<std::unique_ptr<LiveCapture>(AudioMixer::Channel)> makeCapture;
    // The microphone access check before listening, and the current authorisation.
    std::function<QFuture<MicrophoneAccess>()> requestMicrophoneAccess;
    std::function<MicrophoneAuthorization()> microphoneAuthorization;

    // Whether a sound server answers, asked once at launch off the UI thread; none skips the
    // question (the command line reports the server when it listens).
    std::function<QFuture<bool>()> isSoundServerReachable;

    // Text while speaking may run (the setting decides); the command line turns it off unless
    // asked for, whatever the profile's setting says.
    bool readsWhileSpeaking = true;

    // The real services; the clipboard works when a QGuiApplication exists and is a no-op
    // otherwise, and the save chooser answers none until the window installs its panel.
    static AppModelServices standard();
};
