/*
 * Prepares the translation models a language pair needs before translating. It routes the pair to
 * Apple Translation or to local Marian models, then either downloads each missing Marian direction
 * in turn behind a progress banner, or asks for an Apple pair through a promise that
 * runTranslationInstallTask or cancelAppleTranslationInstall later answers. Marian downloads are
 * held one per direction in marianInstallTasks_, with their states in marianModelStates_, and
 * their progress is handled on the application's thread. After every await, a QPointer and the
 * snapshot of translationGeneration_ decide whether the work still matters or must stop with
 * CancellationError.
 */
#include "app/session/AppModel.h"

#include "core/support/DescribedError.h"

#include "core/support/AppPaths.h"
#include "core/support/CancellationError.h"
#include "core/support/DownloadProgressText.h"
#include "core/support/SerialExecutor.h"
#include "core/translation/AppleTranslationAvailability.h"
#include "core/translation/AppleTranslationLanguage.h"
#include "core/translation/MarianTranslator.h"
#include "core/translation/SystemTranslationService.h"
#include "core/translation/TranslationError.h"
#include "core/translation/TranslationRouting.h"
#include "core/translationmodels/MarianModelCatalog.h"
#include "core/translationmodels/MarianModelInstaller.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QThread>

#include <algorithm>

namespace {

// Every Apple download label ends with this suffix, and clearAppleTranslationActivity tells an
// Apple banner from a Marian one by it alone.
const QString appleActivitySuffix = QStringLiteral(" in Apple Translation…");

// The activity banner's text for a download started from the models popover.
QString downloadLabel(const MarianModelArtifact& artifact)
{
    // downloadMarianModel and cancelMarianModelDownload both compare the banner's message with
    // this label to tell whether the banner is theirs. A translation's single-download label is
    // built to the same text, so it matches too.
    return QStringLiteral("Downloading ") + artifact.pairTitle + QChar(0x2026);
}

// Rethrows the stored exception only to test its type; every exception other than a
// CancellationError reports false.
bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The service's calls block, so they run on a worker of their own.
QCoro::Task<SystemTranslationService::PairStatus>
pairStatus(std::shared_ptr<SystemTranslationService> service, QString source, QString target)
{
    // The worker lives in the coroutine frame, so it stays alive across the co_await below.
    SerialExecutor worker;
    QFuture<SystemTranslationService::PairStatus> status =
        worker.submit([service, source, target] { return service->status(source, target); });
    co_return co_await status;
}

QCoro::Task<> preparePair(std::shared_ptr<SystemTranslationService> service, QString source,
                          QString target)
{
    SerialExecutor worker;
    QFuture<void> prepared =
        worker.submit([service, source, target] { service->prepare(source, target); });
    co_await prepared;
}

} // namespace

// Returns at once for identical languages. Otherwise it updates the route note first, then either
// secures the Apple pair or downloads every missing Marian direction, and then loads the
// translator. It throws CancellationError when the model is destroyed or the user's choice has
// moved on.
QCoro::Task<> AppModel::ensureTranslationModels(TranslationLanguage source, TranslationLanguage target)
{
    if (source == target) co_return;
    // Becomes null if the model is destroyed during an await, so each resume checks it before
    // touching members.
    const QPointer<AppModel> self(this);
    const TranslationEngineID route = TranslationRouting::engine(
        source, target, translationEngine_, AppleTranslationAvailability::isSupported());
    updateTranslationRouteNote(route, source, target);

    if (route == TranslationEngineID::apple) {
        QCoro::Task<> pair = ensureAppleTranslationPair(source, target);
        co_await pair;
        if (!self) throw CancellationError();
        QCoro::Task<> load = loadTranslatorIfNeeded();
        co_await load;
        co_return;
    }

    // A pair may need several directions; an empty list means no path exists at all.
    const QList<MarianDirection> directions = MarianDirection::requiredDirections(source, target);
    if (directions.isEmpty())
        throw TranslationError::inferenceFailed(
            QStringLiteral("No translation path is available for this language pair."));
    const QString root = AppPaths::marianDirectory();
    // Only directions not yet on disk are downloaded, and their count drives both the label's
    // counter and the progress split.
    QList<MarianDirection> missing;
    for (MarianDirection direction : directions) {
        if (!MarianTranslator::isInstalled(direction, root)) missing.append(direction);
    }
    // A later change to translationGeneration_ marks this preparation as superseded.
    const int generation = translationGeneration_;
    // Whether this preparation still belongs to what the user has chosen.
    const auto stillWanted = [self, generation, target] {
        return self && self->translationGeneration_ == generation
            && self->translationTarget_.language() == target;
    };

    try {
        const int count = int(missing.size());
        // k is 1-based because it is shown directly in the "k of count" label.
        for (int k = 1; k <= count; ++k) {
            const MarianDirection direction = missing[k - 1];
            if (!stillWanted()) throw CancellationError();
            const std::optional<MarianModelArtifact> artifact = MarianModelCatalog::artifact(direction);
            if (!artifact) throw TranslationError::modelNotInstalled();
            // One attempt per user action: the next target or a download from the models menu
            // tries again.
            const TranslationModelState before = marianModelState(direction);
            // runMarianModelInstall records the generation at which a direction failed, so a
            // failure from this same generation is reported again instead of downloading again.
            if (before.kind == TranslationModelState::failed
                && marianFailedGeneration_[direction] == generation)
                throw TranslationError::modelDownloadFailed(before.message);
            // With two missing directions, the second reads "Downloading <pairTitle> (2 of 2)…";
            // with one there is no counter.
            const QString label = QStringLiteral("Downloading ") + artifact->pairTitle
                + (count == 1 ? QString() : QStringLiteral(" (%1 of %2)").arg(k).arg(count))
                + QStringLiteral("…");
            // The overall bar starts at (k-1)/count, for example 0.5 for the second of two, and
            // the detail shows the artifact's size with nothing transferred.
            publish(translationActivity_,
                    ModelActivity{label, double(k - 1) / count,
                                  DownloadProgressText::transferred(0.0, 0.0, artifact->byteSize, 0.0)},
                    &AppModel::translationActivityChanged);
            // Maps one direction's fraction onto the whole run: the second of two at 0.4 gives (1
            // + 0.4) / 2 = 0.7. The detail is read from the direction's state, which
            // runMarianModelInstall updates just before calling this. Updates stop once the
            // generation changes.
            const auto onProgress = [self, generation, label, k, count, direction](double fraction) {
                if (!self || self->translationGeneration_ != generation) return;
                self->publish(self->translationActivity_,
                              ModelActivity{label, (k - 1 + fraction) / count,
                                            self->marianModelState(direction).message},
                              &AppModel::translationActivityChanged);
            };
            // A download already running for this direction is reused, and this onProgress is then
            // never attached to it. nullopt means there is no artifact, or the state is busy
            // without a registered task.
            const std::optional<TaskHandle> download = startMarianModelTask(direction, onProgress);
            if (!download) throw TranslationError::modelNotInstalled();
            const QFuture<void> downloaded = download->future();
            // The outcome is read from the direction's state afterwards, because
            // runMarianModelInstall records failures there instead of rethrowing them.
            co_await downloaded;
            if (!self) throw CancellationError();
            const TranslationModelState state = marianModelState(direction);
            if (state.kind == TranslationModelState::failed)
                throw TranslationError::modelDownloadFailed(state.message);
            // Checked on disk too, because a cancelled download leaves the state notInstalled
            // rather than failed.
            if (!MarianTranslator::isInstalled(direction, AppPaths::marianDirectory()))
                throw TranslationError::modelNotInstalled();
        }
        // The last check before loading, so a superseded preparation never loads a translator.
        if (!stillWanted()) throw CancellationError();
        QCoro::Task<> load = loadTranslatorIfNeeded();
        co_await load;
        if (!self) throw CancellationError();
        // Once the generation has moved on, the banner belongs to a newer preparation and is left
        // alone.
        if (translationGeneration_ == generation)
            publish(translationActivity_, std::nullopt, &AppModel::translationActivityChanged);
    } catch (...) {
        if (self && translationGeneration_ == generation)
            publish(translationActivity_, std::nullopt, &AppModel::translationActivityChanged);
        throw;
    }
}

// A direction without a catalog artifact is ignored.
void AppModel::downloadMarianModel(MarianDirection direction)
{
    const std::optional<MarianModelArtifact> artifact = MarianModelCatalog::artifact(direction);
    if (!artifact) return;
    const QString label = downloadLabel(*artifact);
    const QPointer<AppModel> self(this);
    // A download the translation itself started keeps the banner and its own label.
    const auto onProgress = [self, label, direction](double fraction) {
        // The banner is updated only while it shows exactly this label, so a translation's label
        // with a counter is never overwritten.
        if (self && self->translationActivity_ && self->translationActivity_->message == label)
            self->publish(self->translationActivity_,
                          std::optional(ModelActivity{label, fraction, self->marianModelState(direction).message}),
                          &AppModel::translationActivityChanged);
    };
    const std::optional<TaskHandle> task = startMarianModelTask(direction, onProgress);
    // A task that ended at once, or a banner that is already showing, leaves the banner alone.
    // endActivityWith is not awaited; it clears the banner when the download ends.
    if (!task || task->isFinished() || translationActivity_) return;
    publish(translationActivity_, std::optional(ModelActivity{label, 0.0, marianModelState(direction).message}),
            &AppModel::translationActivityChanged);
    endActivityWith(*task, label);
}

// Waits for the task however it ends, then clears the banner only if it still shows this label.
QCoro::Task<> AppModel::endActivityWith(TaskHandle task, QString label)
{
    const QPointer<AppModel> self(this);
    try {
        const QFuture<void> done = task.future();
        co_await done;
    } catch (...) {
        // How it ended is told by the direction's state and the error banner.
    }
    if (self && translationActivity_ && translationActivity_->message == label)
        publish(translationActivity_, std::nullopt, &AppModel::translationActivityChanged);
}

// Keeps at most one install per direction. Another caller gets the running handle back, and that
// handle keeps the onProgress it was started with.
std::optional<TaskHandle> AppModel::startMarianModelTask(MarianDirection direction,
                                                         std::function<void(double)> onProgress)
{
    if (const auto running = marianInstallTasks_.find(direction); running != marianInstallTasks_.end())
        return running->second;
    std::optional<MarianModelArtifact> artifact = MarianModelCatalog::artifact(direction);
    if (!artifact || marianModelState(direction).isBusy()) return std::nullopt;
    // The size shows from the first moment, before the first bytes arrive.
    setMarianModelState(direction, TranslationModelState::installingAt(
                                       0.0, DownloadProgressText::transferred(0.0, 0.0, artifact->byteSize, 0.0)));
    const TaskHandle task = TaskHandle::start(
        [this, artifact = std::move(*artifact), onProgress = std::move(onProgress)](
            CancellationToken token) { return runMarianModelInstall(artifact, onProgress, token); });
    // A download that failed at once has already cleaned up after itself.
    if (!task.isFinished()) marianInstallTasks_[direction] = task;
    return task;
}

// Runs the installer while feeding progress into the direction's state and onProgress, then
// settles the state. A cancelled token is left to cancelMarianModelDownload, a CancellationError
// becomes notInstalled, any other failure becomes failed with an error banner, and success becomes
// installed, followed by a possible retranslation.
QCoro::Task<> AppModel::runMarianModelInstall(MarianModelArtifact artifact,
                                              std::function<void(double)> onProgress,
                                              CancellationToken cancellation)
{
    const QPointer<AppModel> self(this);
    const MarianDirection direction = artifact.direction;
    // Shared, so every copy of the progress callback feeds one DownloadProgressText.
    auto text = std::make_shared<DownloadProgressText>(artifact.byteSize);
    const MarianModelInstaller::Progress progress = [self, direction, onProgress, text](double fraction) {
        const auto apply = [self, direction, onProgress, text, fraction] {
            // Progress that arrives after the state has left installing, for example after a
            // cancel, is dropped so it cannot bring the state back.
            if (!self || self->marianModelState(direction).kind != TranslationModelState::installing)
                return;
            // A reported 1.02 becomes 1.0 and a negative value becomes 0.0.
            const double clamped = std::clamp(fraction, 0.0, 1.0);
            self->setMarianModelState(direction,
                                      TranslationModelState::installingAt(clamped, text->transferred(clamped)));
            if (onProgress) onProgress(clamped);
        };
        // The installer may report from any thread, so the update runs directly on the
        // application's thread or is queued to it.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) apply();
        else QMetaObject::invokeMethod(QCoreApplication::instance(), apply, Qt::QueuedConnection);
    };

    std::exception_ptr failure;
    try {
        QCoro::Task<QString> install = MarianModelInstaller::install(
            artifact, AppPaths::marianDirectory(), progress, cancellation);
        co_await install;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // This returns before the erase below, because cancelMarianModelDownload has already removed
    // this task, and a new task for the same direction may now hold the entry.
    if (cancellation.isCancelled()) {
        // cancelMarianModelDownload already set the state and forgot the task; a download that
        // completed anyway shows as installed.
        if (!failure) refreshTranslationStates();
        co_return;
    }
    marianInstallTasks_.erase(direction);
    if (failure) {
        if (isCancellation(failure)) {
            setMarianModelState(direction, {TranslationModelState::notInstalled});
            co_return;
        }
        const QString description = DescribedError::descriptionOf(failure);
        // Lets ensureTranslationModels refuse to retry within the same generation.
        marianFailedGeneration_[direction] = translationGeneration_;
        setMarianModelState(direction, TranslationModelState::failedWith(description));
        setErrorBanner(QStringLiteral("Model download failed: ") + description);
        co_return;
    }
    setMarianModelState(direction, {TranslationModelState::installed});
    refreshModelStates();
    // Nothing is waiting for this model: translate what the transcript already holds.
    if (translationTarget_ == TranslationTarget::off || translationPending_ != 0) co_return;
    if (translatedTranscript_.isEmpty()) translationSeeded_ = false;
    QCoro::Task<> retranslated = loadTranslatorAndRetranslate();
    co_await retranslated;
}

// Cancels and forgets a running task, or resets a direction left installing without a task; any
// other state is left as it is. Afterwards it clears the banner only if it shows this direction's
// plain download label.
void AppModel::cancelMarianModelDownload(MarianDirection direction)
{
    const auto running = marianInstallTasks_.find(direction);
    if (running != marianInstallTasks_.end()) {
        running->second.cancel();
        marianInstallTasks_.erase(running);
    } else if (marianModelState(direction).kind != TranslationModelState::installing) {
        // Nothing to cancel: an installed model stays installed.
        return;
    }
    setMarianModelState(direction, {TranslationModelState::notInstalled});
    const std::optional<MarianModelArtifact> artifact = MarianModelCatalog::artifact(direction);
    if (artifact && translationActivity_ && translationActivity_->message == downloadLabel(*artifact))
        publish(translationActivity_, std::nullopt, &AppModel::translationActivityChanged);
}

// Answers the promise that installAppleTranslationPair awaits. It prepares the pair on a worker
// and then checks its status, and any status other than installed counts as a failure. The promise
// is always finished, even if the model is gone.
QCoro::Task<> AppModel::runTranslationInstallTask()
{
    if (!translationInstallContinuation_) co_return;
    // With the continuation taken here, a cancel during the awaits below finds nothing to answer.
    // A new request stored meanwhile is kept on screen by endAppleTranslationInstall.
    const std::shared_ptr<QPromise<void>> caller =
        std::exchange(translationInstallContinuation_, nullptr);
    const QPointer<AppModel> self(this);
    const std::shared_ptr<SystemTranslationService> service = services_.systemTranslation;
    const std::optional<TranslationInstallConfiguration> configuration =
        translationInstallConfiguration_;
    const auto source = configuration ? AppleTranslationLanguage::language(configuration->source)
                                      : std::nullopt;
    const auto target = configuration ? AppleTranslationLanguage::language(configuration->target)
                                      : std::nullopt;
    if (!service || !source || !target) {
        // No pair to install: the caller goes on and the translation itself reports.
        endAppleTranslationInstall();
        caller->finish();
        co_return;
    }

    std::exception_ptr failure;
    SystemTranslationService::PairStatus status = SystemTranslationService::PairStatus::unsupported;
    try {
        QCoro::Task<> prepared = preparePair(service, *source, *target);
        co_await prepared;
        QCoro::Task<SystemTranslationService::PairStatus> checked =
            pairStatus(service, *source, *target);
        status = co_await checked;
    } catch (...) {
        failure = std::current_exception();
    }
    // A preparation that returns while the pair is still only supported ends here as a failure.
    if (!failure && status != SystemTranslationService::PairStatus::installed) {
        failure = std::make_exception_ptr(TranslationError::appleTranslationFailed(QStringLiteral(
            "the language download did not finish. Try the translation again once the system finishes "
            "downloading.")));
    }
    if (self) {
        endAppleTranslationInstall();
        if (failure) setErrorBanner(QStringLiteral("Translation: ") + DescribedError::descriptionOf(failure));
    }
    // The promise is held by shared_ptr, so it can be answered after the model is gone.
    if (failure) caller->setException(failure);
    caller->finish();
}

// Rejects the waiting install with CancellationError, which ensureAppleTranslationPair passes on
// to its caller. It does nothing when no install is waiting.
void AppModel::cancelAppleTranslationInstall()
{
    if (!translationInstallContinuation_) return;
    const std::shared_ptr<QPromise<void>> caller =
        std::exchange(translationInstallContinuation_, nullptr);
    publish(translationInstallConfiguration_, std::nullopt,
            &AppModel::translationInstallConfigurationChanged);
    clearAppleTranslationActivity();
    caller->setException(std::make_exception_ptr(CancellationError()));
    caller->finish();
}

// Recomputes installed or notInstalled from disk for every catalog direction and for each
// selectable engine, skipping busy states. An engine whose translator is loaded shows ready.
// Marian counts as available when any direction is installed, and Apple when the system supports
// it.
void AppModel::refreshTranslationStates()
{
    const QString root = AppPaths::marianDirectory();
    // Edited as a copy so it is published once; entries for directions outside the catalog are
    // kept unchanged.
    auto directions = marianModelStates_;
    for (const MarianModelArtifact& artifact : MarianModelCatalog::models()) {
        TranslationModelState& state = directions[artifact.direction];
        if (state.isBusy()) continue;
        state = {MarianTranslator::isInstalled(artifact.direction, root)
                     ? TranslationModelState::installed
                     : TranslationModelState::notInstalled};
    }
    publish(marianModelStates_, std::move(directions), &AppModel::marianModelStatesChanged);

    const bool appleSupported = AppleTranslationAvailability::isSupported();
    const bool anyLocal = MarianTranslator::isInstalled(root);
    auto engines = translationStates_;
    for (TranslationEngineID id : TranslationEngineID::selectable(appleSupported)) {
        TranslationModelState& state = engines[id];
        if (state.isBusy()) continue;
        const bool available = id == TranslationEngineID::marian ? anyLocal : appleSupported;
        if (translator_ && loadedTranslationEngine_ == id)
            state = {TranslationModelState::ready};
        else
            state = {available ? TranslationModelState::installed
                                       : TranslationModelState::notInstalled};
    }
    publish(translationStates_, std::move(engines), &AppModel::translationStatesChanged);
}

bool AppModel::isAnyMarianDirectionInstalled() const
{
    return MarianTranslator::isInstalled(AppPaths::marianDirectory());
}

void AppModel::updateTranslationRouteNote(TranslationEngineID route, TranslationLanguage source,
                                          TranslationLanguage target)
{
    std::optional<QString> note;
    // A note appears only when routing moved away from a chosen engine other than marian; any
    // other case publishes nullopt, which clears an old note.
    if (route != translationEngine_ && translationEngine_ != TranslationEngineID::marian) {
        note = QStringLiteral("Apple Translation has no ") + source.displayName()
            + QStringLiteral(" → ") + target.displayName()
            + QStringLiteral(" model; using the local models.");
    }
    publish(translationRouteNote_, std::move(note), &AppModel::translationRouteNoteChanged);
}

// Returns once the pair is installed and downloads it when it is only supported. Every other
// status, an unmapped language, or a missing service throws unsupportedPair.
QCoro::Task<> AppModel::ensureAppleTranslationPair(TranslationLanguage source,
                                                   TranslationLanguage target)
{
    const QString pair = TranslationError::pairName(source, target);
    const std::optional<QString> sourceLanguage = AppleTranslationLanguage::language(source);
    const std::optional<QString> targetLanguage = AppleTranslationLanguage::language(target);
    const std::shared_ptr<SystemTranslationService> service = services_.systemTranslation;
    if (!sourceLanguage || !targetLanguage || !service) throw TranslationError::unsupportedPair(pair);
    const QPointer<AppModel> self(this);
    QCoro::Task<SystemTranslationService::PairStatus> asked =
        pairStatus(service, *sourceLanguage, *targetLanguage);
    const SystemTranslationService::PairStatus status = co_await asked;
    if (!self) throw CancellationError();
    if (status == SystemTranslationService::PairStatus::installed) co_return;
    if (status != SystemTranslationService::PairStatus::supported)
        throw TranslationError::unsupportedPair(pair);
    QCoro::Task<> installed = installAppleTranslationPair(source, target, pair);
    co_await installed;
}

QCoro::Task<> AppModel::installAppleTranslationPair(TranslationLanguage source,
                                                    TranslationLanguage target, QString pair)
{
    // Only one Apple download may wait at a time, since translationInstallContinuation_ holds a
    // single promise.
    if (translationInstallContinuation_)
        throw TranslationError::appleTranslationFailed(
            QStringLiteral("another language download is already in progress."));
    // No progress fraction, so the banner shows a spinner.
    publish(translationActivity_,
            ModelActivity{QStringLiteral("Downloading ") + pair + appleActivitySuffix, std::nullopt},
            &AppModel::translationActivityChanged);
    auto caller = std::make_shared<QPromise<void>>();
    // Started before it is stored, so the future handed out below is already running.
    caller->start();
    translationInstallContinuation_ = caller;
    publish(translationInstallConfiguration_, TranslationInstallConfiguration{source, target},
            &AppModel::translationInstallConfigurationChanged);
    // Answered by runTranslationInstallTask or cancelAppleTranslationInstall.
    const QFuture<void> answered = caller->future();
    co_await answered;
}

void AppModel::clearAppleTranslationActivity()
{
    if (translationActivity_ && translationActivity_->message.endsWith(appleActivitySuffix))
        publish(translationActivity_, std::nullopt, &AppModel::translationActivityChanged);
}

void AppModel::endAppleTranslationInstall()
{
    // A newer install that is already waiting keeps its request on screen.
    if (translationInstallContinuation_) return;
    publish(translationInstallConfiguration_, std::nullopt,
            &AppModel::translationInstallConfigurationChanged);
    clearAppleTranslationActivity();
}

// A direction with no entry reads as a default state, which is notInstalled.
AppModel::TranslationModelState AppModel::marianModelState(MarianDirection direction) const
{
    const auto found = marianModelStates_.find(direction);
    return found == marianModelStates_.end() ? TranslationModelState{} : found->second;
}

// Edits a copy and passes the whole map to publish.
void AppModel::setMarianModelState(MarianDirection direction, TranslationModelState state)
{
    auto states = marianModelStates_;
    states[direction] = std::move(state);
    publish(marianModelStates_, std::move(states), &AppModel::marianModelStatesChanged);
}
