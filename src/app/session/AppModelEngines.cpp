/*
 * Manages the speech engines' lifecycle: install, load and prepare for the language, switch, and
 * unload, with each engine's displayed state kept in engineStates_ and republished whole through
 * publish. Installs are held one per engine in engineInstallTasks_, and one load at a time in
 * loadTask_; callers join a running task rather than start a second. The order is install, then
 * load, then prepare for the current language. Engines report progress from any thread, and
 * onUiThread moves each report to the UI thread before it touches engine states or the
 * speechActivity_ banner. Every coroutine keeps a QPointer to the model and stops after an await
 * once the model is gone.
 */
#include "app/session/AppModel.h"

#include "core/session/EngineError.h"
#include "core/session/SpeechRouting.h"
#include "core/speech/ModelMemoryPolicy.h"
#include "core/speech/WhisperModelSource.h"
#include "core/support/DescribedError.h"
#include "core/support/DownloadProgressText.h"
#include "core/translation/TranslationQueue.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// "0 of 1625 MB": the speech model's size from where it is fetched; nothing when that cannot be
// read (the download itself then fails with the reason).
QString whisperSizeBeforeStart()
{
    // Any exception while reading the current model source gives an empty string, which callers
    // pass on as an empty detail.
    try {
        return DownloadProgressText::transferred(0.0, 0.0, WhisperModelSource::current().byteSize, 0.0);
    } catch (const std::exception&) {
        return {};
    }
}

// Engines and the model store report progress on any thread; the controller's state is touched
// only on the UI thread. Reports made there already run at once, so they keep their order with
// the steps around them.
void onUiThread(std::function<void()> work)
{
    // The application object's thread is taken as the UI thread. Work posted with
    // Qt::QueuedConnection runs later from that thread's event loop.
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) {
        work();
    } else {
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    }
}

// Only the kind is set and the other fields keep their defaults, so a message or progress from the
// previous state does not carry over.
ModelState stateOf(ModelState::Kind kind)
{
    ModelState state;
    state.kind = kind;
    return state;
}

double clampedFraction(double fraction)
{
    // NaN would pass through std::clamp unchanged, so it is turned into 0 first; for example 1.3
    // becomes 1.0 and -0.2 becomes 0.0.
    return std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
}

} // namespace

EngineID AppModel::activeEngine() const
{
    return speechEngine(language_);
}

EngineID AppModel::speechEngine(LanguageChoice language) const
{
    // The engine in use comes from the language, the user's selection and platform support
    // together, so it can differ from selectedEngine_.
    return SpeechRouting::engine(language, selectedEngine_, services_.appleSpeechSupported);
}

AppModel::EngineState AppModel::activeEngineState() const
{
    return engineState(activeEngine());
}

AppModel::EngineState AppModel::engineState(EngineID engine) const
{
    const auto found = engineStates_.find(engine);
    // An engine missing from the map reads as a default EngineState without adding an entry.
    return found == engineStates_.end() ? EngineState{} : found->second;
}

bool AppModel::isLoadingModels() const
{
    // Read from the published states, as the popover's cards show them: a finished load whose
    // task is not forgotten yet counts as done.
    if (isTranscribingAudioFile_) return true;
    // The generic lambda serves all three maps, whose value types differ but each have a kind.
    const auto loading = [](const auto& entry) { return entry.second.kind == ModelState::loading; };
    return std::any_of(engineStates_.begin(), engineStates_.end(), loading)
        || std::any_of(translationStates_.begin(), translationStates_.end(), loading)
        || std::any_of(marianModelStates_.begin(), marianModelStates_.end(), loading);
}

bool AppModel::canUnloadModels() const
{
    // Only speech and translation states count as loaded; the Marian model states count only
    // toward loading, through isLoadingModels.
    const auto loaded = [](const auto& entry) { return entry.second.kind == ModelState::ready; };
    const bool anyLoaded = std::any_of(engineStates_.begin(), engineStates_.end(), loaded)
        || std::any_of(translationStates_.begin(), translationStates_.end(), loaded);
    return ModelMemoryPolicy::canUnload(isActive(), isStarting_, translationPending_,
                                        isLoadingModels(), anyLoaded);
}

bool AppModel::isInstalled(EngineID engine) const
{
    // With no isEngineInstalled callback set, nothing counts as installed, and the empty function
    // is never called.
    return services_.isEngineInstalled && services_.isEngineInstalled(engine);
}

void AppModel::setEngineState(EngineID engine, EngineState state)
{
    // The change is made on a copy, so the whole map goes through publish as one new value.
    std::map<EngineID, EngineState> states = engineStates_;
    states[engine] = std::move(state);
    publish(engineStates_, std::move(states), &AppModel::engineStatesChanged);
}

void AppModel::initializeEngineStates()
{
    std::map<EngineID, EngineState> states;
    // Only selectable engines get an entry; any other engine reads as a default state through
    // engineState.
    for (EngineID id : EngineID::selectable(services_.appleSpeechSupported)) {
        states[id] = stateOf(isInstalled(id) ? ModelState::installed : ModelState::notInstalled);
    }
    publish(engineStates_, std::move(states), &AppModel::engineStatesChanged);
}

void AppModel::refreshModelStates()
{
    refreshEngineStates();
    refreshTranslationStates();
}

void AppModel::refreshEngineStates()
{
    std::map<EngineID, EngineState> states = engineStates_;
    for (EngineID id : EngineID::selectable(services_.appleSpeechSupported)) {
        // An engine whose state reports isBusy keeps it, so a refresh does not overwrite a running
        // install or load.
        if (engineState(id).isBusy()) continue;
        if (!isInstalled(id)) {
            states[id] = stateOf(ModelState::notInstalled);
        } else {
            // Ready only for the engine actually in memory.
            const bool loaded = engine_ && engine_->id() == id && id == activeEngine();
            states[id] = stateOf(loaded ? ModelState::ready : ModelState::installed);
        }
    }
    publish(engineStates_, std::move(states), &AppModel::engineStatesChanged);
}

TaskHandle AppModel::startEngineInstall(EngineID engine, bool showsBanner,
                                        SpeechEngine::Progress onProgress)
{
    // One installation per engine, whoever asks.
    if (const auto running = engineInstallTasks_.find(engine); running != engineInstallTasks_.end())
        return running->second;
    // The banner of the download that failed before is not true of this one.
    const EngineState before = engineState(engine);
    // The banner is cleared only when it still contains that failure's message, so an unrelated
    // banner stays.
    if (before.kind == ModelState::failed && errorBanner_ && !before.message.isEmpty()
        && errorBanner_->contains(before.message))
        setErrorBanner(std::nullopt);
    // The size shows from the first moment, before the first bytes arrive.
    const QString size = engine == EngineID::whisperTurbo ? whisperSizeBeforeStart() : QString();
    setEngineState(engine, EngineState::installingAt(0.0, size));
    if (showsBanner) {
        publish(speechActivity_, ModelActivity{engine.downloadMessage(), 0.0, size},
                &AppModel::speechActivityChanged);
    }
    // The token from TaskHandle goes to the installer, so cancelEngineInstall can stop the
    // download.
    TaskHandle task = TaskHandle::start([this, engine, onProgress](CancellationToken token) {
        return runEngineInstall(engine, onProgress, token);
    });
    // An installation that finished on the spot has already cleaned up after itself.
    if (!task.isFinished()) engineInstallTasks_[engine] = task;
    return task;
}

QCoro::Task<> AppModel::runEngineInstall(EngineID engine, SpeechEngine::Progress onProgress,
                                         CancellationToken cancellation)
{
    // The model can be destroyed during any await; each step after one checks self before touching
    // members.
    QPointer<AppModel> self(this);
    // The speech model's size is known from where it is fetched; other engines say no bytes.
    std::shared_ptr<DownloadProgressText> text;
    if (engine == EngineID::whisperTurbo) {
        try {
            text = std::make_shared<DownloadProgressText>(WhisperModelSource::current().byteSize);
        } catch (const std::exception&) {
            // A broken source file fails the download itself, with its reason.
        }
    }
    // One report function is handed to the installer. It holds the formatter by shared_ptr so the
    // formatter outlives this frame, and each call moves to the UI thread.
    const SpeechEngine::Progress report = [self, engine, onProgress, text](double reported) {
        onUiThread([self, engine, onProgress, text, reported] {
            if (!self) return;
            const double fraction = clampedFraction(reported);
            const QString detail = text ? text->transferred(fraction) : QString();
            // Only an install still in progress takes the fraction, so a late report does not turn
            // a cancelled or failed state back into installing.
            if (self->engineState(engine).kind == ModelState::installing)
                self->setEngineState(engine, EngineState::installingAt(fraction, detail));
            // Whatever activity is shown gets the fraction; no banner is opened here, so an
            // install started without one stays quiet.
            if (self->speechActivity_) {
                ModelActivity activity = *self->speechActivity_;
                activity.progress = fraction;
                activity.detail = detail;
                self->publish(self->speechActivity_, activity, &AppModel::speechActivityChanged);
            }
            if (onProgress) onProgress(fraction);
        });
    };

    // The error is kept rather than rethrown, so the engine's state is always settled below.
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> installing = services_.installEngine(engine, report, cancellation);
        co_await installing;
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled download was put back to not installed when it was cancelled; a new one may
    // have started since.
    if (!self || cancellation.isCancelled()) co_return;

    // On success, refreshModelStates then decides whether each engine shows installed or ready.
    setEngineState(engine, failure ? EngineState::failedWith(DescribedError::descriptionOf(failure))
                                   : stateOf(ModelState::installed));
    publish(speechActivity_, std::optional<ModelActivity>(), &AppModel::speechActivityChanged);
    // The entry is erased only after the state is settled, so the next request for this engine
    // starts a new task.
    engineInstallTasks_.erase(engine);
    if (!failure) refreshModelStates();
}

QCoro::Task<> AppModel::ensureEngineInstalled(bool showsBanner, SpeechEngine::Progress onProgress)
{
    QPointer<AppModel> self(this);
    const EngineID active = activeEngine();
    // An install already running for this engine is joined through startEngineInstall instead of
    // started again.
    if (isInstalled(active)) co_return;

    const TaskHandle task = startEngineInstall(active, showsBanner, std::move(onProgress));
    QFuture<void> done = task.future();
    co_await done;
    if (!self) co_return;

    // Success is read from isInstalled, not from the task. A cancelled task throws through
    // throwIfCancelled; otherwise a failed state's message goes into the error, and any other
    // state gives an error without one.
    if (isInstalled(active)) co_return;
    task.token().throwIfCancelled();
    const EngineState state = engineState(active);
    throw EngineError::modelDownloadFailed(
        active, state.kind == ModelState::failed ? std::optional(state.message) : std::nullopt);
}

void AppModel::cancelEngineInstall(EngineID engine)
{
    const auto running = engineInstallTasks_.find(engine);
    if (running == engineInstallTasks_.end()) return;
    // The task is cancelled, forgotten and reset to not installed at once; runEngineInstall then
    // sees the cancelled token and leaves the state alone, so a later install of this engine is
    // not disturbed.
    running->second.cancel();
    engineInstallTasks_.erase(running);
    setEngineState(engine, stateOf(ModelState::notInstalled));
    publish(speechActivity_, std::optional<ModelActivity>(), &AppModel::speechActivityChanged);
}

void AppModel::install(EngineID engine)
{
    // A request for an engine already installing or loading is ignored.
    if (engineState(engine).isBusy()) return;
    // Runs on by itself; the task object is not needed to keep it going.
    installRequested(engine);
}

QCoro::Task<> AppModel::installRequested(EngineID engine)
{
    QPointer<AppModel> self(this);
    const TaskHandle task = startEngineInstall(engine, true, {});
    QFuture<void> done = task.future();
    co_await done;
    if (!self) co_return;

    // An installed engine is loaded at once only if it is the one in use; any other just stays
    // installed.
    if (isInstalled(engine)) {
        if (engine == activeEngine()) {
            QCoro::Task<> loading = loadSelectedEngineIfNeeded();
            co_await loading;
        }
        co_return;
    }
    const EngineState state = engineState(engine);
    // The failed state's own message is shown when there is one; otherwise a generic line with the
    // engine's name.
    setErrorBanner(QStringLiteral("Download failed: ")
                   + (state.kind == ModelState::failed
                          ? state.message
                          : engine.displayName() + QStringLiteral(" could not be installed.")));
}

QCoro::Task<> AppModel::loadSelectedEngineIfNeeded()
{
    QPointer<AppModel> self(this);
    // An engine already in memory needs nothing, and a running load is joined instead of started
    // twice.
    if (engine_) co_return;
    if (loadTask_) {
        QFuture<void> running = loadTask_->future();
        co_await running;
        co_return;
    }

    const EngineID id = activeEngine();
    // This only marks the engine not installed; ensureEngineLoaded is the caller that turns this
    // into an error.
    if (!isInstalled(id)) {
        setEngineState(id, stateOf(ModelState::notInstalled));
        co_return;
    }
    setEngineState(id, stateOf(ModelState::loading));

    // The cancellation token is ignored, so a load cannot be stopped through this handle.
    const TaskHandle task =
        TaskHandle::start([this, id](CancellationToken) { return runEngineLoad(id); });
    loadTask_ = task;
    QFuture<void> done = task.future();
    co_await done;
    if (!self) co_return;
    // Only one load runs at a time, so a finished handle here is this one.
    if (loadTask_ && loadTask_->isFinished()) loadTask_.reset();
}

QCoro::Task<> AppModel::runEngineLoad(EngineID id)
{
    QPointer<AppModel> self(this);
    // The language is read before the first await, so the engine is prepared for the language
    // chosen when the load began.
    const LanguageChoice language = language_;
    // Progress opens the activity banner when none is shown; a banner opened that way closes
    // with the load, and reports arriving after the load are dropped.
    const bool hadNoActivity = !speechActivity_;
    // The flag is shared with both callbacks and set false when the load ends, so reports arriving
    // after it are dropped.
    const auto running = std::make_shared<bool>(true);
    const SpeechEngine::Progress loadProgress = [self, id, running](double fraction) {
        onUiThread([self, id, running, fraction] {
            // Load reports show only while the card still says loading; preparation reports below
            // skip that check.
            if (self && *running && self->engineState(id).kind == ModelState::loading)
                self->publishEngineProgress(id, fraction);
        });
    };
    const SpeechEngine::Progress prepareProgress = [self, id, running](double fraction) {
        onUiThread([self, id, running, fraction] {
            if (self && *running) self->publishEngineProgress(id, fraction);
        });
    };

    std::shared_ptr<SpeechEngine> engine;
    std::exception_ptr failure;
    try {
        // Creation, load and preparation share one try, so a failure at any step leaves engine_
        // unset.
        engine = services_.makeEngine(id);
        QFuture<void> loading = engine->load(loadProgress);
        co_await loading;
        QFuture<void> preparing = engine->prepare(language, prepareProgress);
        co_await preparing;
    } catch (...) {
        failure = std::current_exception();
    }
    *running = false;
    if (!self) co_return;

    // Only a banner that this load's progress opened is closed; one shown before the load stays.
    if (hadNoActivity)
        publish(speechActivity_, std::optional<ModelActivity>(), &AppModel::speechActivityChanged);
    if (failure) {
        const QString description = DescribedError::descriptionOf(failure);
        setEngineState(id, EngineState::failedWith(description));
        setErrorBanner(QStringLiteral("Could not load ") + id.displayName() + QStringLiteral(": ")
                       + description);
        co_return;
    }
    // engine_ is set only after load and preparation both succeed, so it never holds a half-loaded
    // engine.
    engine_ = std::move(engine);
    setEngineState(id, stateOf(ModelState::ready));
}

QCoro::Task<> AppModel::ensureEngineLoaded()
{
    QPointer<AppModel> self(this);
    if (engine_) co_return;
    const EngineID active = activeEngine();
    if (!isInstalled(active)) {
        setEngineState(active, stateOf(ModelState::notInstalled));
        // This throws when not installed, unlike loadSelectedEngineIfNeeded, which only sets the
        // state.
        throw EngineError::modelNotInstalled(active);
    }

    QCoro::Task<> loading = loadSelectedEngineIfNeeded();
    co_await loading;
    if (!self || engine_) co_return;

    // A load that ended without an engine throws with the failed state's message, or notLoaded
    // when the state is not failed.
    const EngineState state = engineState(active);
    if (state.kind == ModelState::failed) throw EngineError::transcriptionFailed(state.message);
    throw EngineError::notLoaded();
}

QCoro::Task<> AppModel::prepareActiveEngine()
{
    QPointer<AppModel> self(this);
    if (!engine_) co_return;
    const bool hadNoActivity = !speechActivity_;
    const EngineID id = activeEngine();
    const SpeechEngine::Progress progress = [self, id](double fraction) {
        onUiThread([self, id, fraction] {
            if (self) self->publishEngineProgress(id, fraction);
        });
    };

    std::exception_ptr failure;
    try {
        QFuture<void> preparing = engine_->prepare(language_, progress);
        co_await preparing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;

    // A failed preparation closes any activity banner, even one shown before, and reports the
    // reason; the engine stays loaded.
    if (failure) {
        publish(speechActivity_, std::optional<ModelActivity>(), &AppModel::speechActivityChanged);
        setErrorBanner(DescribedError::descriptionOf(failure));
    } else if (hadNoActivity) {
        publish(speechActivity_, std::optional<ModelActivity>(), &AppModel::speechActivityChanged);
    }
}

QCoro::Task<> AppModel::activeEngineChanged()
{
    QPointer<AppModel> self(this);
    // While a session is active this returns at once and the current engine stays in place.
    if (isActive()) co_return;
    // A load still running belongs to the previous choice: let it end, then judge what is loaded.
    if (loadTask_) {
        QFuture<void> running = loadTask_->future();
        co_await running;
        if (!self || isActive()) co_return;
    }

    const EngineID active = activeEngine();
    // When the same engine is still routed, for example when only the language changed, it stays
    // loaded and is prepared again for language_.
    if (engine_ && engine_->id() == active) {
        setEngineState(active, stateOf(ModelState::ready));
        QCoro::Task<> preparing = prepareActiveEngine();
        co_await preparing;
        co_return;
    }
    // std::exchange clears engine_ before the await, so nothing uses the engine while it unloads.
    if (const std::shared_ptr<SpeechEngine> previous = std::exchange(engine_, nullptr)) {
        QFuture<void> unloading = previous->unload();
        co_await unloading;
        if (!self) co_return;
        // The previous engine's card stops saying it is loaded.
        refreshEngineStates();
    }

    if (isInstalled(active)) {
        // The engine is marked installed first; loadSelectedEngineIfNeeded then moves it to
        // loading, and to ready or failed.
        setEngineState(active, stateOf(ModelState::installed));
        QCoro::Task<> loading = loadSelectedEngineIfNeeded();
        co_await loading;
    } else {
        setEngineState(active, stateOf(ModelState::notInstalled));
    }
}

void AppModel::publishEngineProgress(EngineID id, double fraction)
{
    // Fractions up to 0.02 and NaN give no progress value; for example 0.01 gives none, 0.5 stays
    // 0.5 and 1.4 becomes 1.0.
    const std::optional<double> progress =
        fraction <= 0.02 || std::isnan(fraction) ? std::nullopt : std::optional(std::min(fraction, 1.0));
    // With nothing shown, a banner is opened with the engine's download message, whether the
    // report came from a download or a load.
    if (!speechActivity_) {
        publish(speechActivity_, std::optional(ModelActivity{id.downloadMessage(), progress}),
                &AppModel::speechActivityChanged);
        return;
    }
    // Another activity (such as a translation download) keeps its own progress.
    if (speechActivity_->message != id.loadingMessage()
        && speechActivity_->message != id.downloadMessage())
        return;
    // Only the progress changes; the banner's message and detail stay.
    ModelActivity activity = *speechActivity_;
    activity.progress = progress;
    publish(speechActivity_, std::optional(activity), &AppModel::speechActivityChanged);
}

void AppModel::unloadAllModels()
{
    // ModelMemoryPolicy weighs the session, start-up, pending translations, loads in progress and
    // loaded models.
    if (!canUnloadModels()) return;
    // Runs on by itself; the task object is not needed to keep it going.
    unloadAllModelsNow();
}

QCoro::Task<> AppModel::unloadAllModelsNow()
{
    QPointer<AppModel> self(this);
    // Queued translations are drained before the queue is dropped. The pending count and the
    // seeded flag are reset even when there was no queue.
    if (translationQueue_) {
        QCoro::Task<> draining = drainTranslationQueue();
        co_await draining;
        if (!self) co_return;
        translationQueue_.reset();
    }
    publish(translationPending_, 0, &AppModel::translationPendingChanged);
    translationSeeded_ = false;

    // Taken out before awaiting, so nothing uses a model while it is being released.
    if (const std::shared_ptr<SpeechEngine> engine = std::exchange(engine_, nullptr)) {
        QFuture<void> unloading = engine->unload();
        co_await unloading;
        if (!self) co_return;
    }
    // loadedTranslationEngine_ is reset before the await, together with translator_.
    if (const std::shared_ptr<TranslationEngine> translator = std::exchange(translator_, nullptr)) {
        loadedTranslationEngine_.reset();
        QCoro::Task<> unloading = translator->unload();
        co_await unloading;
        if (!self) co_return;
    }
    // With engine_ now null, the refresh shows installed engines as installed rather than ready.
    refreshModelStates();
    flashMessage(QStringLiteral("Models unloaded"));
}
