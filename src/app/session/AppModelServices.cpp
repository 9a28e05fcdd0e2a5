/*
 * Builds the real service set for the session controller. It pairs the settings store with lambdas
 * and function pointers that pass on to the model store, the capture classes, the microphone
 * access check and the sound-server check. Every member can be replaced afterwards one at a time.
 */
#include "app/session/AppModelServices.h"

#include "app/audio/MicrophoneCapture.h"
#include "app/audio/SoundServer.h"
#include "app/session/MicrophoneLiveCapture.h"
#include "app/session/SystemAudioLiveCapture.h"
#include "core/session/AppleSpeechAvailability.h"
#include "core/speech/ModelStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtConcurrent/QtConcurrentRun>

AppModelServices AppModelServices::standard()
{
    AppModelServices services;
    // Organisation and application name are the same string, so the settings go to that one scope.
    services.settings = std::make_shared<QSettings>(QStringLiteral("Orvane"),
                                                    QStringLiteral("Orvane"));
    // The check is done on each call, so the same lambda works in both the windowed and the
    // headless process.
    services.copyToClipboard = [](const QString& text) {
        // A headless process (the command-line tool) has no clipboard.
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
        QGuiApplication::clipboard()->setText(text);
    };
    // Answers no location for every request, so an export asked for before the window replaces
    // this member ends as a cancel.
    services.chooseSaveLocation = [](QString, QList<ExportChoice>) -> QCoro::Task<std::optional<SaveLocation>> {
        co_return std::nullopt;
    };
    services.appleSpeechSupported = AppleSpeechAvailability::isSupported();
    services.isEngineInstalled = &ModelStore::isInstalled;
    services.installedEngineName = &ModelStore::installedName;
    services.installEngine = [](EngineID engine, SpeechEngine::Progress progress,
                                CancellationToken cancellation) {
        return ModelStore::install(engine, std::move(progress), std::move(cancellation));
    };
    services.makeEngine = &ModelStore::makeEngine;
    // Only the system channel gets the system-audio capture; every other channel value falls back
    // to the microphone capture.
    services.makeCapture = [](AudioMixer::Channel channel) -> std::unique_ptr<LiveCapture> {
        if (channel == AudioMixer::Channel::system)
            return std::make_unique<SystemAudioLiveCapture>();
        return std::make_unique<MicrophoneLiveCapture>();
    };
    services.requestMicrophoneAccess = &MicrophoneCapture::requestAccess;
    services.microphoneAuthorization = &MicrophoneCapture::authorizationStatus;
    // The check runs on the global thread pool, so the caller gets a future back without waiting
    // for the sound server to answer.
    services.isSoundServerReachable = [] { return QtConcurrent::run(&SoundServer::isReachable); };
    return services;
}
