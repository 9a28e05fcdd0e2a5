/*
 * Exercises how AppModel manages speech engines: the install state of each engine, downloads
 * shared between callers with clamped progress, loads and their failures, moving to the engine
 * that serves the chosen language or selection, and unloading. ControllerHarness supplies fake
 * engines, installed flags and settings, which each test adjusts before constructing AppModel
 * because the model reads them at construction. HeldInstall and HeldLoadEngine pause a download or
 * a load midway so a test can look at states while it runs, then let it finish. The helpers turn a
 * task's EngineError into an optional, build states with only a kind, and look up one engine's
 * state.
 */
#include "support/BlockingWait.h"
#include "support/Fixtures.h"
#include "support/controller/ControllerHarness.h"
#include "support/controller/HeldInstall.h"

#include "core/session/EngineError.h"

#include <QPromise>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using State = ModelState;
constexpr EngineID whisper = EngineID::whisperTurbo;
constexpr EngineID apple = EngineID::appleSpeech;

// An engine whose load the test ends by hand, to look at the controller while it loads.
class HeldLoadEngine : public FakeSpeechEngine {
public:
    using FakeSpeechEngine::FakeSpeechEngine;
    // Holds the reporter the model passed to load, so the test can call it to drive load progress
    // by hand.
    Progress progress;

    // Counts the load and marks the engine loaded at once, but returns the future of a started
    // promise, so the model's wait for the load stays pending until finishLoad.
    QFuture<void> load(Progress reporter) override
    {
        ++loadCount;
        progress = std::move(reporter);
        loaded = true;
        gate_->start();
        return gate_->future();
    }
    void finishLoad() { gate_->finish(); }

private:
    std::shared_ptr<QPromise<void>> gate_ = std::make_shared<QPromise<void>>();
};

// Runs the task to its end; an EngineError it throws is returned, normal completion gives nullopt,
// and any other exception passes through to the test.
std::optional<EngineError> engineErrorOf(QCoro::Task<> task)
{
    try {
        TestSupport::blockingWait(std::move(task));
    } catch (const EngineError& error) {
        return error;
    }
    return std::nullopt;
}

// A state with only its kind set, for comparing with states that carry no progress, detail or
// failure text.
State plain(State::Kind kind)
{
    State state;
    state.kind = kind;
    return state;
}

// std::map::at throws std::out_of_range when the model lists no state for that engine.
State stateOf(const AppModel& model, EngineID id)
{
    return model.engineStates().at(id);
}

} // namespace

TEST(AppModelEngines, StartsWithInstalledStatesAndNothingLoaded)
{
    ControllerHarness harness;
    harness.installed[apple] = false;
    AppModelServices services = harness.services();
    // With Apple Speech supported it gets a state of its own, here notInstalled because its flag
    // was cleared.
    services.appleSpeechSupported = true;
    AppModel model(services);

    const std::map<EngineID, State> expected{{apple, plain(State::notInstalled)},
                                             {whisper, plain(State::installed)}};
    EXPECT_EQ(model.engineStates(), expected);
    EXPECT_FALSE(model.isEngineLoaded());
    EXPECT_FALSE(model.canUnloadModels());
    EXPECT_EQ(harness.whisper().loadCount, 0);
}

TEST(AppModelEngines, ConcurrentCallersShareOneDownloadWithClampedProgress)
{
    ControllerHarness harness;
    harness.installed[whisper] = false;
    HeldInstall download;
    // Marking the engine installed when the held download finishes lets the model's later check
    // find the model.
    download.setOnInstalled([&harness](EngineID id) { harness.installed[id] = true; });
    AppModelServices services = harness.services();
    services.installEngine = download.installer();
    AppModel model(services);

    // The second caller arrives while the first download is still pending and joins it: the
    // installer runs once.
    QCoro::Task<> first = model.ensureEngineInstalled(true, {});
    QCoro::Task<> second = model.ensureEngineInstalled(true, {});
    EXPECT_EQ(download.calls(), 1);
    // The card and the banner give the size from the first moment, before any byte has come,
    // then say how much of the speech model's 1,625 MB has.
    EXPECT_EQ(stateOf(model, whisper), State::installingAt(0.0, "0 of 1,625 MB"));
    EXPECT_EQ(model.speechActivity(), (ModelActivity{whisper.downloadMessage(), 0.0, "0 of 1,625 MB"}));

    // 0.4 of 1,625 MB gives "650 of 1,625 MB".
    download.report(0.4);
    EXPECT_EQ(stateOf(model, whisper), State::installingAt(0.4, "650 of 1,625 MB"));
    EXPECT_EQ(model.speechActivity(), (ModelActivity{whisper.downloadMessage(), 0.4, "650 of 1,625 MB"}));
    // A reported 1.7 is clamped to 1.0, so the text reads "1,625 of 1,625 MB".
    download.report(1.7);
    EXPECT_EQ(stateOf(model, whisper), State::installingAt(1.0, "1,625 of 1,625 MB"));

    download.finish();
    // Both waiting callers complete on the one finished download, and the activity is then
    // cleared.
    TestSupport::blockingWait(std::move(first));
    TestSupport::blockingWait(std::move(second));
    EXPECT_EQ(download.calls(), 1);
    EXPECT_EQ(stateOf(model, whisper), plain(State::installed));
    EXPECT_EQ(model.speechActivity(), std::nullopt);
}

TEST(AppModelEngines, FailedDownloadIsReportedToCallerAndPopover)
{
    struct Case {
        const char* name;
        bool throws;
        std::optional<QString> detail;
        State state;
        QString banner;
    };
    // An installer that throws leaves a failed state carrying its message; one that completes
    // without installing leaves notInstalled, gives no detail, and the banner names the engine.
    const std::vector<Case> cases{
        {"store throws", true, QStringLiteral("network unreachable"),
         State::failedWith(QStringLiteral("network unreachable")),
         QStringLiteral("Download failed: network unreachable")},
        {"store ends without a model", false, std::nullopt, plain(State::notInstalled),
         QStringLiteral("Download failed: Whisper large-v3 Turbo could not be installed.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness;
        harness.installed[whisper] = false;
        AppModelServices services = harness.services();
        const bool throws = c.throws;
        services.installEngine = [throws](EngineID, SpeechEngine::Progress,
                                          CancellationToken) -> QCoro::Task<QString> {
            if (throws) throw std::runtime_error("network unreachable");
            // Completes without setting harness.installed, so the model still finds the engine
            // missing after the download.
            co_return QString();
        };
        AppModel model(services);

        const std::optional<EngineError> error = engineErrorOf(model.ensureEngineInstalled(true, {}));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), EngineError::Case::modelDownloadFailed);
        EXPECT_EQ(error->argument(), c.detail);
        EXPECT_EQ(stateOf(model, whisper), c.state);
        EXPECT_EQ(model.speechActivity(), std::nullopt);

        // The popover path does not throw to its caller: the failure shows up in the banner once
        // the download has run.
        model.install(whisper);
        ASSERT_TRUE(waitUntil([&] { return model.errorBanner().has_value(); }));
        EXPECT_EQ(model.errorBanner(), c.banner);
    }
}

TEST(AppModelEngines, PopoverInstallLoadsTheActiveEngineAndIgnoresRepeats)
{
    ControllerHarness harness;
    harness.installed[whisper] = false;
    HeldInstall download;
    download.setOnInstalled([&harness](EngineID id) { harness.installed[id] = true; });
    AppModelServices services = harness.services();
    services.installEngine = download.installer();
    AppModel model(services);

    model.install(whisper);
    // A repeat while the first download is pending starts nothing new.
    model.install(whisper);
    EXPECT_EQ(download.calls(), 1);
    EXPECT_EQ(model.speechActivity(), (ModelActivity{whisper.downloadMessage(), 0.0, "0 of 1,625 MB"}));

    download.finish();
    // After the download the active engine is loaded without another call.
    ASSERT_TRUE(waitUntil([&] { return model.isEngineLoaded(); }));
    EXPECT_EQ(stateOf(model, whisper), plain(State::ready));
    EXPECT_EQ(harness.whisper().loadCount, 1);
    EXPECT_EQ(model.errorBanner(), std::nullopt);
}

TEST(AppModelEngines, LoadProgressDrivesTheActivityAndBlocksInstallAndUnload)
{
    ControllerHarness harness;
    auto engine = std::make_shared<HeldLoadEngine>(whisper);
    harness.engines[whisper] = engine;
    AppModel model(harness.services());

    // Stays pending until finishLoad, so the state can be read while the load runs.
    QCoro::Task<> loading = model.ensureEngineLoaded();
    EXPECT_EQ(stateOf(model, whisper), plain(State::loading));
    EXPECT_TRUE(model.isLoadingModels());

    // A fraction of 0.01 leaves the activity without a fraction, while 0.5 shows it.
    engine->progress(0.01);
    EXPECT_EQ(model.speechActivity(), (ModelActivity{whisper.downloadMessage(), std::nullopt}));
    engine->progress(0.5);
    EXPECT_EQ(model.speechActivity(), (ModelActivity{whisper.downloadMessage(), 0.5}));

    // An install during a load is ignored: the installer is not called and the state stays
    // loading.
    model.install(whisper);
    EXPECT_EQ(harness.installCount, 0);
    EXPECT_EQ(stateOf(model, whisper), plain(State::loading));
    // This second caller joins the running load, which is why loadCount is 1 at the end.
    QCoro::Task<> second = model.ensureEngineLoaded();

    engine->finishLoad();
    TestSupport::blockingWait(std::move(loading));
    TestSupport::blockingWait(std::move(second));
    EXPECT_EQ(engine->loadCount, 1);
    EXPECT_EQ(stateOf(model, whisper), plain(State::ready));
    EXPECT_TRUE(model.isEngineLoaded());
    EXPECT_FALSE(model.isLoadingModels());
    // The banner the load's progress opened closes with it.
    EXPECT_EQ(model.speechActivity(), std::nullopt);
}

TEST(AppModelEngines, FailedLoadShowsBannerAndFailsLaterCallers)
{
    // Both the prepare step and the load step are made to fail, and each must end the same way.
    for (const bool inPrepare : {false, true}) {
        SCOPED_TRACE(inPrepare ? "prepare fails" : "load fails");
        ControllerHarness harness;
        const auto failure = std::make_exception_ptr(std::runtime_error("weights corrupt"));
        (inPrepare ? harness.whisper().prepareFailure : harness.whisper().loadFailure) = failure;
        AppModel model(harness.services());

        const std::optional<EngineError> error = engineErrorOf(model.ensureEngineLoaded());
        ASSERT_TRUE(error);
        // Either failure reaches the caller as transcriptionFailed carrying the original message.
        EXPECT_EQ(error->errorCase(), EngineError::Case::transcriptionFailed);
        EXPECT_EQ(error->argument(), QStringLiteral("weights corrupt"));
        EXPECT_EQ(stateOf(model, whisper), State::failedWith(QStringLiteral("weights corrupt")));
        EXPECT_EQ(model.errorBanner(),
                  QStringLiteral("Could not load Whisper large-v3 Turbo: weights corrupt"));
        EXPECT_FALSE(model.isEngineLoaded());

        // The next attempt loads afresh, and a later refresh forgets the failure.
        harness.whisper().loadFailure = nullptr;
        harness.whisper().prepareFailure = nullptr;
        // The refresh turns the failed state back into installed, and the next ensureEngineLoaded
        // loads again.
        model.refreshModelStates();
        EXPECT_EQ(stateOf(model, whisper), plain(State::installed));
        TestSupport::blockingWait(model.ensureEngineLoaded());
        EXPECT_TRUE(model.isEngineLoaded());
    }
}

TEST(AppModelEngines, LoadingAMissingModelFailsWithoutTryingToLoad)
{
    ControllerHarness harness;
    harness.installed[whisper] = false;
    AppModel model(harness.services());

    // A missing model is reported with the engine's id, and no load is attempted.
    const std::optional<EngineError> error = engineErrorOf(model.ensureEngineLoaded());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), EngineError::Case::modelNotInstalled);
    EXPECT_EQ(error->engine(), std::optional<EngineID>(whisper));
    EXPECT_EQ(stateOf(model, whisper), plain(State::notInstalled));
    EXPECT_EQ(harness.whisper().loadCount, 0);
}

TEST(AppModelEngines, SwitchingLanguageOrEngineMovesToTheEngineThatServesIt)
{
    ControllerHarness harness;
    harness.installed[apple] = true;
    // The settings are written before the model is built, so it starts with this selection and
    // language.
    harness.settings->setValue(QStringLiteral("selectedEngine"), QStringLiteral("appleSpeech"));
    harness.settings->setValue(QStringLiteral("sourceLanguage"), QStringLiteral("romanian"));
    AppModelServices services = harness.services();
    services.appleSpeechSupported = true;
    AppModel model(services);
    FakeSpeechEngine& appleEngine = *harness.engines[apple];

    // Apple Speech cannot serve Romanian: Whisper runs whatever is selected.
    EXPECT_EQ(model.activeEngine(), whisper);
    // Whisper is the engine that loads even though Apple Speech is selected.
    TestSupport::blockingWait(model.ensureEngineLoaded());
    EXPECT_EQ(harness.whisper().loadCount, 1);

    // Apple Speech serves Spanish, so the model unloads Whisper and loads Apple Speech by itself;
    // the test only waits.
    model.setLanguage(LanguageChoice::spanish);
    ASSERT_TRUE(waitUntil([&] { return appleEngine.loaded && model.isEngineLoaded(); }));
    EXPECT_EQ(model.activeEngine(), apple);
    EXPECT_EQ(harness.whisper().unloadCount, 1);
    EXPECT_EQ(stateOf(model, apple), plain(State::ready));

    // Another language Apple Speech serves: the engine stays and prepares for it.
    const int prepares = appleEngine.prepareCount;
    // The engine stays loaded and is prepared again for French: one more prepare, with no unload
    // and no second load.
    model.setLanguage(LanguageChoice::french);
    ASSERT_TRUE(waitUntil([&] { return appleEngine.prepareCount == prepares + 1; }));
    EXPECT_EQ(appleEngine.unloadCount, 0);
    EXPECT_EQ(appleEngine.loadCount, 1);

    // Selecting Whisper unloads Apple Speech and loads Whisper a second time.
    model.setSelectedEngine(whisper);
    ASSERT_TRUE(waitUntil([&] { return harness.whisper().loadCount == 2; }));
    ASSERT_TRUE(waitUntil([&] { return model.isEngineLoaded(); }));
    EXPECT_EQ(appleEngine.unloadCount, 1);
    EXPECT_EQ(stateOf(model, whisper), plain(State::ready));
}

TEST(AppModelEngines, ASwitchDuringALoadEndsWithOnlyTheNewEngineLoaded)
{
    ControllerHarness harness;
    harness.installed[apple] = true;
    auto whisperEngine = std::make_shared<HeldLoadEngine>(whisper);
    harness.engines[whisper] = whisperEngine;
    harness.settings->setValue(QStringLiteral("selectedEngine"), QStringLiteral("appleSpeech"));
    harness.settings->setValue(QStringLiteral("sourceLanguage"), QStringLiteral("romanian"));
    AppModelServices services = harness.services();
    services.appleSpeechSupported = true;
    AppModel model(services);

    // The language changes while Whisper's load is held, and that load is let finish only
    // afterwards.
    QCoro::Task<> loading = model.ensureEngineLoaded();
    model.setLanguage(LanguageChoice::spanish);
    whisperEngine->finishLoad();
    TestSupport::blockingWait(std::move(loading));

    ASSERT_TRUE(waitUntil([&] { return harness.engines[apple]->loaded && model.isEngineLoaded(); }));
    // Whisper, which finished loading after the switch, is unloaded, leaving only Apple Speech
    // loaded.
    EXPECT_EQ(whisperEngine->unloadCount, 1);
    EXPECT_EQ(stateOf(model, apple), plain(State::ready));
    model.refreshModelStates();
    EXPECT_EQ(stateOf(model, whisper), plain(State::installed));
}

TEST(AppModelEngines, SwitchingIsHeldBackWhileListening)
{
    ControllerHarness harness;
    harness.installed[apple] = true;
    harness.settings->setValue(QStringLiteral("selectedEngine"), QStringLiteral("whisperTurbo"));
    harness.settings->setValue(QStringLiteral("sourceLanguage"), QStringLiteral("english"));
    AppModelServices services = harness.services();
    services.appleSpeechSupported = true;
    AppModel model(services);

    // Listening loads the active engine, which is why isEngineLoaded stays true below.
    model.listen();
    ASSERT_TRUE(waitUntil([&] { return model.phase() == AppModel::Phase::listening; }));
    EXPECT_FALSE(model.canUnloadModels());

    // Both are turned down in the call itself: the unload or load they would start begins there.
    model.setSelectedEngine(apple);
    model.unloadAllModels();
    // Neither the unload nor Apple Speech's load starts, and no "Models unloaded" message follows.
    EXPECT_EQ(harness.whisper().unloadCount, 0);
    EXPECT_EQ(harness.engines[apple]->loadCount, 0);
    EXPECT_TRUE(model.isEngineLoaded());
    EXPECT_EQ(model.savedMessage(), std::nullopt);
}

TEST(AppModelEngines, UnloadAllReleasesTheEngine)
{
    ControllerHarness harness;
    AppModel model(harness.services());
    TestSupport::blockingWait(model.ensureEngineLoaded());
    EXPECT_TRUE(model.canUnloadModels());

    model.unloadAllModels();
    // The unload finishes after the call, so the test polls for its message.
    ASSERT_TRUE(waitUntil([&] { return model.savedMessage() == QStringLiteral("Models unloaded"); }));
    EXPECT_FALSE(model.isEngineLoaded());
    EXPECT_EQ(harness.whisper().unloadCount, 1);
    EXPECT_EQ(stateOf(model, whisper), plain(State::installed));
    EXPECT_FALSE(model.canUnloadModels());

    // The next use loads it again.
    TestSupport::blockingWait(model.ensureEngineLoaded());
    // The second load shows that unloading really released the engine.
    EXPECT_EQ(harness.whisper().loadCount, 2);
}

TEST(AppModelEngines, UnloadAllIsRefusedWhileAFileIsTranscribed)
{
    ControllerHarness harness;
    // Transcriptions stay pending until finishNext, holding the file run open.
    harness.whisper().holdTranscriptions = true;
    AppModel model(harness.services());
    TestSupport::blockingWait(model.ensureEngineLoaded());

    model.transcribeAudioFile(Fixtures::path(QStringLiteral("audio/en-digits-1.wav")));
    // Waits until the file's transcription is held, so the run is surely under way.
    ASSERT_TRUE(waitUntil([&] { return harness.whisper().heldCount() == 1; }));
    EXPECT_FALSE(model.canUnloadModels());
    model.unloadAllModels();
    EXPECT_EQ(harness.whisper().unloadCount, 0);

    harness.whisper().finishNext();
    ASSERT_TRUE(waitUntil([&] { return !model.isTranscribingAudioFile(); }));
    // What the run's end set off has had its turn.
    ASSERT_TRUE(runQueuedWork());
    EXPECT_TRUE(model.canUnloadModels());
    // Refused, not postponed to the end of the file.
    EXPECT_EQ(harness.whisper().unloadCount, 0);
}

// The banner of a failed download goes when the next download of the model starts: it is not
// true of that one.
TEST(AppModelEngines, AFailedDownloadsBannerGoesWhenTheNextDownloadStarts)
{
    ControllerHarness harness;
    harness.installed[whisper] = false;
    AppModelServices services = harness.services();
    // Started but not finished: the second install waits on it, keeping that download running
    // while the banner is checked.
    auto second = std::make_shared<QPromise<void>>();
    second->start();
    int calls = 0;
    services.installEngine = [&calls, second](EngineID, SpeechEngine::Progress,
                                              CancellationToken) -> QCoro::Task<QString> {
        // The first call fails at once and any later call waits for the promise.
        if (++calls == 1) throw std::runtime_error("host not found");
        QFuture<void> released = second->future();
        co_await released;
        co_return QString();
    };
    AppModel model(services);
    // Listening with Whisper not installed starts the first download, whose failure fills the
    // banner.
    model.listen();
    ASSERT_TRUE(waitUntil([&] { return model.errorBanner().has_value() && !model.isStarting(); }));
    EXPECT_TRUE(model.errorBanner()->contains("host not found")) << model.errorBanner()->toStdString();

    model.install(whisper);
    // Once the second download has started, the old banner is gone though that download has not
    // finished.
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    EXPECT_EQ(model.errorBanner(), std::nullopt);
    second->finish();
    // Waits for the released download to end before the model and its services go out of scope.
    ASSERT_TRUE(waitUntil([&] { return stateOf(model, whisper).kind != ModelState::installing; }));
}
