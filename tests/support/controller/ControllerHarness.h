#pragma once

#include "support/controller/FakeLiveCapture.h"
#include "support/controller/FakeSpeechEngine.h"
#include "support/EventLoopWaits.h"
#include "support/TemporaryHome.h"

#include "app/session/AppModel.h"
#include "app/session/AppModelServices.h"

#include <QSettings>

#include <cmath>
#include <map>
#include <set>
#include <memory>
#include <vector>

// Everything a controller test needs: a temporary home, settings in it, a clipboard and a save
// location the test can read and set, fake engines that install at once (or fail), and fake
// captures created on demand. Build the controller with makeModel() after adjusting the fields.
class ControllerHarness {
public:
    TemporaryHome home;
    std::shared_ptr<QSettings> settings = std::make_shared<QSettings>(
        home.path() + QStringLiteral("/settings.ini"), QSettings::IniFormat);

    QString clipboard;
    // What the save chooser answers: a location (none is a cancelled panel) under saveFilter.
    std::optional<QString> saveLocation;
    ExportChoice saveFilter;
    int saveChooserCalls = 0;
    // What the last save panel offered.
    QList<ExportChoice> offeredExports;

    // The engines the store "has", their install outcome and the engine objects it makes.
    std::map<EngineID, bool> installed{{EngineID::whisperTurbo, true}};
    std::exception_ptr installFailure;
    std::vector<double> installProgress{0.5, 1.0};
    int installCount = 0;
    std::map<EngineID, std::shared_ptr<FakeSpeechEngine>> engines{
        {EngineID::whisperTurbo, std::make_shared<FakeSpeechEngine>(EngineID::whisperTurbo)},
        {EngineID::appleSpeech, std::make_shared<FakeSpeechEngine>(EngineID::appleSpeech)}};

    // Captures the controller created, per channel, newest last; startFailures apply to the
    // next capture of the channel.
    std::map<AudioMixer::Channel, std::vector<FakeLiveCapture*>> captures;
    // Captures the controller has destroyed; their pointers in `captures` must not be read.
    std::set<const FakeLiveCapture*> releasedCaptures;
    std::map<AudioMixer::Channel, std::exception_ptr> startFailures;
    // Channels whose next capture starts only when the test calls its finishStart().
    std::set<AudioMixer::Channel> heldStarts;
    MicrophoneAccess microphoneAccess = MicrophoneAccess::granted;
    MicrophoneAuthorization microphoneAuthorization = MicrophoneAuthorization::authorized;

    AppModelServices services()
    {
        AppModelServices s;
        s.settings = settings;
        s.copyToClipboard = [this](const QString& text) { clipboard = text; };
        s.chooseSaveLocation = [this](QString, QList<ExportChoice> offered)
            -> QCoro::Task<std::optional<AppModelServices::SaveLocation>> {
            ++saveChooserCalls;
            offeredExports = offered;
            if (!saveLocation) co_return std::nullopt;
            co_return AppModelServices::SaveLocation{*saveLocation, saveFilter};
        };
        s.isEngineInstalled = [this](EngineID id) { return installed[id]; };
        s.installEngine = [this](EngineID id, SpeechEngine::Progress progress,
                                 CancellationToken) -> QCoro::Task<QString> {
            ++installCount;
            for (double fraction : installProgress) progress(fraction);
            if (installFailure) std::rethrow_exception(installFailure);
            installed[id] = true;
            co_return home.path();
        };
        s.makeEngine = [this](EngineID id) -> std::shared_ptr<SpeechEngine> { return engines[id]; };
        s.makeCapture = [this](AudioMixer::Channel channel) -> std::unique_ptr<LiveCapture> {
            auto capture = std::make_unique<FakeLiveCapture>();
            capture->startFailure = std::exchange(startFailures[channel], nullptr);
            capture->holdsStart = heldStarts.erase(channel) > 0;
            captures[channel].push_back(capture.get());
            // A new capture may reuse a released one's address.
            releasedCaptures.erase(capture.get());
            capture->onReleased = [this, released = capture.get()] { releasedCaptures.insert(released); };
            return capture;
        };
        s.requestMicrophoneAccess = [this] { return QtFuture::makeReadyFuture(microphoneAccess); };
        s.microphoneAuthorization = [this] { return microphoneAuthorization; };
        return s;
    }

    std::unique_ptr<AppModel> makeModel() { return std::make_unique<AppModel>(services()); }

    FakeSpeechEngine& whisper() { return *engines[EngineID::whisperTurbo]; }
    // The newest capture of a channel; the controller owns it.
    FakeLiveCapture* capture(AudioMixer::Channel channel)
    {
        auto& list = captures[channel];
        return list.empty() ? nullptr : list.back();
    }
    // Whether the channel's newest capture is still held by the controller and running.
    bool isRecording(AudioMixer::Channel channel)
    {
        const FakeLiveCapture* newest = capture(channel);
        return newest && !releasedCaptures.contains(newest) && newest->running;
    }
};

// A tone burst the segmenter hears as speech: seconds of a 220 Hz sine, then silence.
inline std::vector<float> speechThenSilence(double speechSeconds, double silenceSeconds)
{
    std::vector<float> samples(static_cast<size_t>((speechSeconds + silenceSeconds) * 16000));
    const size_t voiced = static_cast<size_t>(speechSeconds * 16000);
    for (size_t i = 0; i < voiced; ++i) {
        samples[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 220.0 * i / 16000.0));
    }
    return samples;
}
