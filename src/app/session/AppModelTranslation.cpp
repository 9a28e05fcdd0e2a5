/*
 * Runs translation of the transcript. It keeps the target and engine settings, a TranslationRouter
 * built lazily over the system engine and the local Marian models, and one TranslationQueue per
 * setup. A queue's callbacks go quiet once another queue replaces it. Load progress is tracked per
 * engine in translationStates_, and translatedTranscript_ grows one line per result.
 * translationSeeded_ records whether the kept segments were submitted, so they are submitted once
 * per target or engine. Changing either setting drops the queue and the translated text and builds
 * them again on a later turn.
 */
#include "app/session/AppModel.h"

#include "core/support/DescribedError.h"

#include "core/support/AppPaths.h"
#include "core/support/CancellationError.h"
#include "core/translation/AppleTranslationAvailability.h"
#include "core/translation/AppleTranslationEngine.h"
#include "core/translation/MarianTranslator.h"
#include "core/translation/TranslationError.h"
#include "core/translation/TranslationQueue.h"
#include "core/translation/TranslationRouter.h"
#include "core/translationmodels/MarianModelCatalog.h"

#include <QCoroFuture>
#include <QTimer>

namespace {

// Token limit passed to every MarianTranslator built here.
constexpr int maxNewTokens = 128;

// What the queue's prepare answers once the controller is gone.
QCoro::Task<> modelsUnavailable()
{
    // The co_return makes this a coroutine, so the error is raised where the task is awaited, not
    // where it is created.
    throw TranslationError::modelNotInstalled();
    co_return;
}

} // namespace

AppModel::TranslationModelState AppModel::translationModelState() const
{
    const auto found = translationStates_.find(translationEngine_);
    // An engine with no entry reads as a default-constructed state.
    return found == translationStates_.end() ? TranslationModelState{} : found->second;
}

void AppModel::setTranslationTarget(TranslationTarget target)
{
    // The setting is written before the equality check, so even an unchanged choice is stored.
    services_.settings->setValue(QStringLiteral("translationTarget"), target.rawValue());
    if (target == translationTarget_) return;
    publish(translationTarget_, target, &AppModel::translationTargetChanged);

    ++translationGeneration_;
    cancelAppleTranslationInstall();
    publish(translationActivity_, std::nullopt, &AppModel::translationActivityChanged);
    publish(translationSkippedMessage_, std::nullopt, &AppModel::translationSkippedMessageChanged);
    publish(translationRouteNote_, std::nullopt, &AppModel::translationRouteNoteChanged);
    // Only banners from translation are cleared; other errors stay.
    if (errorBanner_ && errorBanner_->startsWith(QStringLiteral("Translation:")))
        setErrorBanner(std::nullopt);

    translationQueue_.reset();
    publish(translationPending_, 0, &AppModel::translationPendingChanged);
    publish(translatedTranscript_, QString(), &AppModel::translatedTranscriptChanged);
    translationSeeded_ = false;
    scheduleTranscriptSave();

    if (target == TranslationTarget::off) return;
    // On the next turn, so that a quick series of choices configures only the last one.
    QTimer::singleShot(0, this, [this, target] {
        if (translationTarget_ != target) return;
        configureTranslationQueue();
        retranslateExistingSegments();
    });
}

void AppModel::setTranslationEngine(TranslationEngineID engine)
{
    services_.settings->setValue(QStringLiteral("translationEngine"), engine.rawValue());
    if (engine == translationEngine_) return;
    publish(translationEngine_, engine, &AppModel::translationEngineChanged);
    // The coroutine runs on by itself; this setter does not wait for the unload.
    translationEngineChangedTask();
}

void AppModel::installTranslationModel()
{
    const auto marian = translationStates_.find(TranslationEngineID::marian);
    // A busy local engine ignores the request.
    if (marian != translationStates_.end() && marian->second.isBusy()) return;
    // With no local direction installed, the state becomes not installed and the banner points to
    // the model manager instead.
    if (!isAnyMarianDirectionInstalled()) {
        setTranslationState(TranslationEngineID::marian,
                            {TranslationModelState::notInstalled});
        setErrorBanner(QStringLiteral("Choose a translation model to download: Translate \u203a Manage "
                                      "translation models\u2026"));
        return;
    }
    setTranslationState(TranslationEngineID::marian, {TranslationModelState::installed});
    if (translationTarget_ != TranslationTarget::off) loadTranslatorAndRetranslate();
}

void AppModel::initializeTranslationState()
{
    const QString root = AppPaths::marianDirectory();
    std::map<TranslationEngineID, TranslationModelState> engines;
    for (TranslationEngineID id :
         TranslationEngineID::selectable(AppleTranslationAvailability::isSupported())) {
        // The system engine counts as installed whenever it is listed; the local engine counts as
        // installed when models are found under the directory.
        const bool available = id == TranslationEngineID::apple || MarianTranslator::isInstalled(root);
        engines[id] = {available ? TranslationModelState::installed
                                         : TranslationModelState::notInstalled};
    }
    std::map<MarianDirection, TranslationModelState> directions;
    // One state per catalog direction, from whether its files are installed.
    for (const MarianModelArtifact& artifact : MarianModelCatalog::models()) {
        directions[artifact.direction] = {MarianTranslator::isInstalled(artifact.direction, root)
                                              ? TranslationModelState::installed
                                              : TranslationModelState::notInstalled};
    }
    publish(translationStates_, std::move(engines), &AppModel::translationStatesChanged);
    publish(marianModelStates_, std::move(directions), &AppModel::marianModelStatesChanged);
    translationSeeded_ = false;
}

std::shared_ptr<TranslationEngine> AppModel::makeTranslatorIfNeeded()
{
    // An existing router is reused, so its loaded state is kept.
    if (translator_) return translator_;
    const bool appleSupported = AppleTranslationAvailability::isSupported();
    std::shared_ptr<TranslationEngine> apple;
    // Without a service object the router keeps to the local models.
    if (appleSupported && services_.systemTranslation)
        apple = std::make_shared<AppleTranslationEngine>(services_.systemTranslation);
    translator_ = std::make_shared<TranslationRouter>(
        translationEngine_, appleSupported, std::move(apple),
        std::make_shared<MarianTranslator>(AppPaths::marianDirectory(), maxNewTokens));
    // The new router is not loaded yet, so the loaded-engine mark is cleared.
    loadedTranslationEngine_.reset();
    return translator_;
}

void AppModel::configureTranslationQueue()
{
    const std::optional<TranslationLanguage> target = translationTarget_.language();
    if (!target) {
        translationQueue_.reset();
        return;
    }
    auto queue = std::make_shared<TranslationQueue>(makeTranslatorIfNeeded(), *target);
    const QPointer<AppModel> self(this);
    const std::weak_ptr<TranslationQueue> weakQueue = queue;
    // A replaced queue may still finish its work, but its reports never reach the screen.
    const auto current = [self, weakQueue]() -> AppModel* {
        const auto queue = weakQueue.lock();
        if (!self || !queue || self->translationQueue_ != queue) return nullptr;
        return self.data();
    };
    queue->prepare = [self](TranslationLanguage source, TranslationLanguage target) {
        // Once the model is gone, preparation fails as if the models were not installed.
        if (!self) return modelsUnavailable();
        return self->ensureTranslationModels(source, target);
    };
    queue->onOutput = [current](const QString& text) {
        AppModel* model = current();
        if (!model) return;
        model->publish(model->translationSkippedMessage_, std::nullopt,
                       &AppModel::translationSkippedMessageChanged);
        model->appendTranslation(text);
    };
    queue->onSkipped = [current](TranslationLanguage language) {
        AppModel* model = current();
        if (!model) return;
        model->publish(model->translationSkippedMessage_,
                       QStringLiteral("Audio is already ") + language.displayName()
                           + QStringLiteral(". No translation is needed."),
                       &AppModel::translationSkippedMessageChanged);
    };
    queue->onError = [current](const QString& message) {
        AppModel* model = current();
        if (!model) return;
        // A cancelled preparation (a language download the user called off) ends quietly.
        if (message != CancellationError().description())
            model->setErrorBanner(QStringLiteral("Translation: ") + message);
        // Nothing was translated yet: the next start or install submits every segment again.
        if (model->translatedTranscript_.isEmpty()) model->translationSeeded_ = false;
    };
    queue->onPendingChange = [current](int count) {
        if (AppModel* model = current())
            model->publish(model->translationPending_, count, &AppModel::translationPendingChanged);
    };
    translationQueue_ = std::move(queue);
}

void AppModel::retranslateExistingSegments()
{
    // Submits nothing when already seeded, when translation is off or when there are no kept
    // segments.
    if (translationSeeded_ || translationTarget_ == TranslationTarget::off || rawSegments_.isEmpty())
        return;
    translationSeeded_ = true;
    if (!translationQueue_) configureTranslationQueue();
    const std::shared_ptr<TranslationQueue> queue = translationQueue_;
    const QString code = translationSourceCode();
    // An empty code is passed as no source language.
    const std::optional<QString> language = code.isEmpty() ? std::nullopt : std::optional(code);
    for (const QString& segment : rawSegments_) queue->submit(compiledDictionary_.apply(segment), language);
}

QCoro::Task<> AppModel::loadTranslatorIfNeeded()
{
    if (translationTarget_ == TranslationTarget::off) co_return;
    const TranslationEngineID engine = translationEngine_;
    const bool available = engine == TranslationEngineID::marian
        ? isAnyMarianDirectionInstalled()
        : AppleTranslationAvailability::isSupported();
    if (!available) {
        setTranslationState(engine, {TranslationModelState::notInstalled});
        co_return;
    }
    // A router already loaded for the same engine only needs its state set to ready.
    if (translator_ && loadedTranslationEngine_ == engine) {
        setTranslationState(engine, {TranslationModelState::ready});
        co_return;
    }
    // A load in progress is awaited instead of starting a second one; its outcome is left to
    // runTranslatorLoad.
    if (translationLoadTask_) {
        const QFuture<void> running = translationLoadTask_->future();
        co_await running;
        co_return;
    }
    setTranslationState(engine, {TranslationModelState::loading});
    const std::shared_ptr<TranslationEngine> translator = makeTranslatorIfNeeded();
    // The load is started as a task so that an engine change can cancel it.
    const TaskHandle task = TaskHandle::start([this, translator, engine](CancellationToken token) {
        return runTranslatorLoad(translator, engine, token);
    });
    // A load that finished at once is not kept as running.
    if (task.isFinished()) co_return;
    translationLoadTask_ = task;
    const QPointer<AppModel> self(this);
    const QFuture<void> done = task.future();
    co_await done;
    if (!self) co_return;
    // Forget it unless an engine change replaced it meanwhile.
    if (translationLoadTask_ && translationLoadTask_->isFinished()) translationLoadTask_.reset();
}

QCoro::Task<> AppModel::runTranslatorLoad(std::shared_ptr<TranslationEngine> translator,
                                          TranslationEngineID engine,
                                          CancellationToken cancellation)
{
    const QPointer<AppModel> self(this);
    std::exception_ptr failure;
    try {
        QCoro::Task<> load = translator->load();
        co_await load;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // A cancelled load, or one for an engine no longer chosen, leaves translator_ and
    // loadedTranslationEngine_ alone.
    if (cancellation.isCancelled() || translationEngine_ != engine) {
        // An abandoned load leaves nothing in memory, so its card stops saying "Loading".
        const auto found = translationStates_.find(engine);
        if (found != translationStates_.end() && found->second.kind == TranslationModelState::loading)
            setTranslationState(engine, {TranslationModelState::installed});
        co_return;
    }
    if (!failure) {
        // Only a successful load for the still-chosen engine becomes the model's translator.
        translator_ = translator;
        loadedTranslationEngine_ = engine;
        setTranslationState(engine, {TranslationModelState::ready});
        co_return;
    }
    const QString description = DescribedError::descriptionOf(failure);
    // The failure goes both to the engine's card and to the banner.
    setTranslationState(engine, TranslationModelState::failedWith(description));
    setErrorBanner(QStringLiteral("Could not load the translation model: ") + description);
}

QCoro::Task<> AppModel::loadTranslatorAndRetranslate()
{
    const QPointer<AppModel> self(this);
    QCoro::Task<> load = loadTranslatorIfNeeded();
    co_await load;
    // Submits the kept segments after the load, whether or not it succeeded, as long as the model
    // exists.
    if (self) retranslateExistingSegments();
}

QCoro::Task<> AppModel::translationEngineChangedTask()
{
    const QPointer<AppModel> self(this);
    // Cancelling here lets runTranslatorLoad see the cancellation and put a loading card back to
    // installed.
    if (translationLoadTask_) {
        translationLoadTask_->cancel();
        translationLoadTask_.reset();
    }
    cancelAppleTranslationInstall();
    publish(translationRouteNote_, std::nullopt, &AppModel::translationRouteNoteChanged);

    if (const std::shared_ptr<TranslationEngine> translator = translator_) {
        QCoro::Task<> unload = translator->unload();
        co_await unload;
        if (!self) co_return;
        // A newer router built for the new engine meanwhile stays.
        if (translator_ == translator) {
            translator_.reset();
            loadedTranslationEngine_.reset();
        }
    }

    publish(translationActivity_, std::nullopt, &AppModel::translationActivityChanged);
    publish(translationSkippedMessage_, std::nullopt, &AppModel::translationSkippedMessageChanged);
    // Everything from the old engine is dropped: queue, pending count and translated text. The
    // seed is cleared so all kept segments are submitted to the new engine.
    ++translationGeneration_;
    translationQueue_.reset();
    publish(translationPending_, 0, &AppModel::translationPendingChanged);
    publish(translatedTranscript_, QString(), &AppModel::translatedTranscriptChanged);
    translationSeeded_ = false;
    scheduleTranscriptSave();
    if (translationTarget_ == TranslationTarget::off) co_return;
    configureTranslationQueue();
    retranslateExistingSegments();
}

void AppModel::appendTranslation(const QString& text)
{
    const QString line = text.trimmed();
    if (line.isEmpty()) return;
    if (translatedTranscript_.isEmpty()) {
        publish(translatedTranscript_, line, &AppModel::translatedTranscriptChanged);
    } else if (translatedTranscript_.section(QLatin1Char('\n'), -1) != line) {
        publish(translatedTranscript_, translatedTranscript_ + QLatin1Char('\n') + line,
                &AppModel::translatedTranscriptChanged);
    }
    // The save is scheduled for every non-empty line, including a repeated one that changed
    // nothing.
    scheduleTranscriptSave();
}

void AppModel::resetTranslation()
{
    translationQueue_.reset();
    publish(translatedTranscript_, QString(), &AppModel::translatedTranscriptChanged);
    publish(translationSkippedMessage_, std::nullopt, &AppModel::translationSkippedMessageChanged);
    publish(translationPending_, 0, &AppModel::translationPendingChanged);
    translationSeeded_ = false;
}

QCoro::Task<> AppModel::drainTranslationQueue()
{
    // Held here: the controller may drop or replace the queue while it drains.
    const std::shared_ptr<TranslationQueue> queue = translationQueue_;
    if (!queue) co_return;
    QCoro::Task<> drained = queue->drain();
    co_await drained;
}

void AppModel::setTranslationState(TranslationEngineID engine, TranslationModelState state)
{
    // The change is made on a copy, and the whole map then goes through publish instead of being
    // edited in place.
    auto states = translationStates_;
    states[engine] = std::move(state);
    publish(translationStates_, std::move(states), &AppModel::translationStatesChanged);
}
