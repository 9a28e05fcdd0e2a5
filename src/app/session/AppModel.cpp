/*
 * Sets up the session controller's starting state in a fixed order and holds its core actions:
 * clearing and undoing a clear, copying, settings written through at once, short-lived messages
 * and the delayed storing of the transcript. Published members change only through publish, so an
 * assignment that differs emits its own signal and then changed(). Delayed work runs as TaskHandle
 * coroutines that hold the controller through a QPointer and return once it is gone.
 */
#include "app/session/AppModel.h"

#include "core/session/SourceLanguageMenu.h"
#include "core/session/TranscriptionQueue.h"
#include "core/support/AppPaths.h"
#include "core/support/CancellableSleep.h"
#include "core/support/FileAside.h"
#include "core/support/FontScale.h"
#include "core/transcript/TranscriptStore.h"
#include "core/translation/TranslationQueue.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDir>

#include <chrono>
#include <cmath>

namespace {

// The settings keys; their stored forms are the raw values of the types.
const QString audioSourceKey = QStringLiteral("audioSource");
const QString selectedEngineKey = QStringLiteral("selectedEngine");
const QString sourceLanguageKey = QStringLiteral("sourceLanguage");
const QString fontScaleKey = QStringLiteral("fontScale");
const QString showsTextWhileSpeakingKey = QStringLiteral("showsTextWhileSpeaking");
const QString translationTargetKey = QStringLiteral("translationTarget");
const QString translationEngineKey = QStringLiteral("translationEngine");

// Tells a missing key (none) apart from a stored empty string; the resolve functions get that
// difference.
std::optional<QString> storedString(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (!value.isValid()) return std::nullopt;
    return value.toString();
}

// How long a flashed message stays before flashMessage's task clears it.
constexpr std::chrono::seconds messageDuration{3};

} // namespace

AppModel::AppModel(AppModelServices services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
    try {
        AppPaths::ensureDirectories();
    } catch (...) {
        // A folder that cannot be made shows up later as the failure of what needs it.
    }
    // Order matters: the dictionary loads before restoreTranscript, whose banner appends to one
    // the dictionary may have set, and the settings, including the translation target, are read
    // before the stored translation is compared with that target.
    recoverInterruptedWork();
    readSettings();
    initializeTranslationState();
    loadDictionary();
    initializeEngineStates();
    restoreTranscript();
    checkSoundServer();
    // Any change after a Clear (new text, a translation, a file) ends what Undo can bring back.
    connect(this, &AppModel::transcriptChanged, this, &AppModel::dropClearUndo);
    connect(this, &AppModel::translatedTranscriptChanged, this, &AppModel::dropClearUndo);
    // Without an application object, nothing saves on quit.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Tied to this object, so the connection ends with the controller.
        connect(app, &QCoreApplication::aboutToQuit, this, &AppModel::persistTranscriptNow);
    }
}

AppModel::~AppModel()
{
    // The tasks hold the controller weakly; cancelling wakes them, and they end on the next
    // turn of the event loop.
    timerTask_.cancel();
    messageTask_.cancel();
    soundServerCheckTask_.cancel();
    transcriptSaveTask_.cancel();
    levelDecayTask_.cancel();
}

bool AppModel::isActive() const
{
    // Finishing does not count as active, so Clear, Undo and canSave are not blocked by it.
    return phase_ == Phase::listening || phase_ == Phase::paused;
}

QString AppModel::elapsedText() const
{
    // Rounded to whole seconds, then split into minutes and seconds, each padded to two digits:
    // 125.6 s becomes 126, shown as 02:06; minutes keep counting past an hour, so 3725 s shows as
    // 62:05.
    const long long seconds = std::llround(elapsed_);
    return QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60);
}

bool AppModel::hasTranscriptText() const
{
    // Whitespace-only text counts as none.
    return !transcript_.trimmed().isEmpty() || !translatedTranscript_.trimmed().isEmpty();
}

bool AppModel::canSave() const
{
    return hasTranscriptText() && !isActive() && !isSaving_ && !isTranscribingAudioFile_;
}

void AppModel::clearTranscript()
{
    // Ignored while listening, paused or running a file; nothing is kept for Undo then.
    if (isActive() || isTranscribingAudioFile_) return;
    // Clearing nothing keeps what an earlier Clear left to undo.
    std::optional<ClearedTranscript> cleared;
    // Captured before anything is emptied, so Undo gets the texts and the target as they were.
    if (!rawSegments_.isEmpty() || hasTranscriptText())
        cleared = ClearedTranscript{rawSegments_, segmentTimes_, transcript_, translatedTranscript_,
                                    translationTarget_};
    rawSegments_.clear();
    segmentTimes_.clear();
    publish(transcript_, QString(), &AppModel::transcriptChanged);
    resetTranslation();
    publish(segmentCount_, 0, &AppModel::segmentCountChanged);
    publish(savedMessage_, std::nullopt, &AppModel::savedMessageChanged);
    // The stored document goes at once, and any pending save with it.
    discardStoredTranscript();
    if (!cleared) return;
    // Stored only after the publishes above, whose transcriptChanged runs dropClearUndo; set
    // earlier, this Clear's own state would be dropped right away.
    cleared_ = std::move(cleared);
    emit changed();
}

bool AppModel::canUndoClear() const
{
    return cleared_ && !isActive() && !isTranscribingAudioFile_;
}

void AppModel::undoClear()
{
    if (!canUndoClear()) return;
    // Taken out first: the publishing below would drop it.
    const ClearedTranscript cleared = *std::exchange(cleared_, std::nullopt);
    // Segments and times are plain members, restored without signals; segmentCount is published
    // just below.
    rawSegments_ = cleared.rawSegments;
    segmentTimes_ = cleared.segmentTimes;
    publish(transcript_, cleared.transcript, &AppModel::transcriptChanged);
    publish(segmentCount_, int(rawSegments_.size()), &AppModel::segmentCountChanged);
    // A translation into a language no longer chosen is of no use; the segments are translated
    // again into the current one.
    if (cleared.target == translationTarget_) {
        publish(translatedTranscript_, cleared.translation, &AppModel::translatedTranscriptChanged);
        translationSeeded_ = !cleared.translation.trimmed().isEmpty();
    }
    // Works on the restored segments; the save that follows writes the document again, since Clear
    // removed it.
    retranslateExistingSegments();
    scheduleTranscriptSave();
    // cleared_ is gone now, so canUndoClear turns false; changed() tells views even if no publish
    // emitted.
    emit changed();
}

void AppModel::dropClearUndo()
{
    // Returns quietly when nothing is held, so the connected text signals cause no extra redraw.
    if (!cleared_) return;
    cleared_.reset();
    emit changed();
}

void AppModel::copyTranscript()
{
    services_.copyToClipboard(transcript_);
    // Shown for messageDuration; a later message restarts that wait.
    flashMessage(QStringLiteral("Copied to clipboard"));
}

void AppModel::copyTranslation()
{
    services_.copyToClipboard(translatedTranscript_);
    flashMessage(QStringLiteral("Translation copied"));
}

void AppModel::setAudioSource(AudioSource source)
{
    // The setting is written on every call, even when unchanged; publish alone decides whether
    // signals fire.
    publish(audioSource_, source, &AppModel::audioSourceChanged);
    services_.settings->setValue(audioSourceKey, source.rawValue());
}

void AppModel::setSelectedEngine(EngineID engine)
{
    // Compared before publish assigns; only a real change goes on to activeEngineChanged.
    const bool changed = engine != selectedEngine_;
    publish(selectedEngine_, engine, &AppModel::selectedEngineChanged);
    services_.settings->setValue(selectedEngineKey, engine.rawValue());
    if (!changed) return;
    // The task is not stored, so nothing cancels it; it checks only before starting that the
    // controller still exists.
    QPointer<AppModel> self(this);
    TaskHandle::start([self](CancellationToken) -> QCoro::Task<> {
        if (!self) co_return;
        QCoro::Task<> task = self->activeEngineChanged();
        co_await task;
    });
}

void AppModel::setLanguage(LanguageChoice language)
{
    // Same pattern as setSelectedEngine: a new source language also runs activeEngineChanged.
    const bool changed = language != language_;
    publish(language_, language, &AppModel::languageChanged);
    services_.settings->setValue(sourceLanguageKey, language.rawValue());
    if (!changed) return;
    QPointer<AppModel> self(this);
    TaskHandle::start([self](CancellationToken) -> QCoro::Task<> {
        if (!self) co_return;
        QCoro::Task<> task = self->activeEngineChanged();
        co_await task;
    });
}

void AppModel::dismissErrorBanner()
{
    setErrorBanner(std::nullopt);
}

void AppModel::setPermissionIssue(bool issue)
{
    publish(permissionIssue_, issue, &AppModel::permissionIssueChanged);
}

void AppModel::setMicrophoneIssue(std::optional<MicrophoneAccess> issue)
{
    publish(microphoneIssue_, std::move(issue), &AppModel::microphoneIssueChanged);
}

void AppModel::setSoundServerIssue(bool issue)
{
    publish(soundServerIssue_, issue, &AppModel::soundServerIssueChanged);
}

bool AppModel::persistTranscriptNow()
{
    // A pending delayed save is dropped, so it does not run again right after this direct one.
    transcriptSaveTask_.cancel();
    transcriptSaveTask_ = {};
    // A document that could neither be read nor moved aside is left alone all session; false says
    // nothing was stored.
    if (transcriptFileLocked_) return false;
    const QString file = AppPaths::transcriptFile();
    // With nothing to keep, the file is removed, and that counts as success.
    if (rawSegments_.isEmpty() && transcript_.trimmed().isEmpty()
        && translatedTranscript_.trimmed().isEmpty()) {
        TranscriptStore::remove(file);
        return true;
    }
    TranscriptSnapshot snapshot{TranscriptStore::currentVersion, rawSegments_, transcript_,
                                translatedTranscript_, translationTarget_.rawValue(),
                                detectedLanguage_, QDateTime::currentDateTimeUtc(), segmentTimes_};
    // segmentTimes_ can be shorter than rawSegments_ when segments came without times, so the
    // snapshot's copy is resized to exactly one per segment, padding with nones.
    snapshot.segmentTimes.resize(rawSegments_.size());
    const TranscriptStore::SaveResult result = TranscriptStore::save(snapshot, file);
    // A success resets both once-only flags, so the next failure is reported again.
    if (result == TranscriptStore::SaveResult::saved) {
        transcriptSaveStopped_ = false;
        transcriptSaveFailing_ = false;
        return true;
    }
    // A write that fails is tried again with the next change, and said once; outgrowing the
    // limits needs the user, since it will not go away by itself.
    if (result == TranscriptStore::SaveResult::failed && !transcriptSaveFailing_) {
        // The flag is set with the banner, so repeated failures during later changes add no new
        // banners.
        transcriptSaveFailing_ = true;
        setErrorBanner(QStringLiteral("The transcript could not be saved to %1; "
                                      "the last saved copy is kept, and saving is tried again with "
                                      "the next change.")
                           .arg(QDir::toNativeSeparators(file)));
    }
    if (result == TranscriptStore::SaveResult::overLimit && !transcriptSaveStopped_) {
        transcriptSaveStopped_ = true;
        setErrorBanner(QStringLiteral(
            "The transcript has grown too long to keep between sessions (over 100,000 words or "
            "10 MB), so saving it has stopped; the last saved copy is kept. Export the transcript, "
            "then clear it, to save again."));
    }
    return false;
}

void AppModel::checkSoundServer()
{
    // When no probe service is given, no check is made.
    if (!services_.isSoundServerReachable) return;
    // The probe starts here, at once; the task only waits for its answer.
    QFuture<bool> reachable = services_.isSoundServerReachable();
    QPointer<AppModel> self(this);
    soundServerCheckTask_ = TaskHandle::start([self, reachable](CancellationToken token) -> QCoro::Task<> {
        QFuture<bool> answer = reachable;
        const bool answers = co_await answer;
        // Returns on cancel, when the controller is gone, or when the server answered.
        if (token.isCancelled() || !self || answers) co_return;
        // A start under way, or done, has found its own answer.
        if (self->phase_ == Phase::idle && !self->isStarting_)
            self->publish(self->soundServerIssue_, true, &AppModel::soundServerIssueChanged);
    });
}

void AppModel::readSettings()
{
    const QSettings& settings = *services_.settings;
    // A missing value reads as the empty string, which is no raw value.
    audioSource_ = AudioSource::fromRawValue(settings.value(audioSourceKey).toString())
                       .value_or(AudioSource::system);
    // storedString hands over none for a missing key; appleSpeechSupported goes along to resolve.
    selectedEngine_ = EngineID::resolve(storedString(settings, selectedEngineKey),
                                        services_.appleSpeechSupported);
    language_ = SourceLanguageMenu::resolve(storedString(settings, sourceLanguageKey));
    // Nothing stored, or anything that is no number, reads as 0.
    const double scale = settings.value(fontScaleKey).toDouble();
    // A stored 0 is treated like nothing stored and gives 1.0; any other number is clamped by
    // FontScale.
    fontScale_ = scale == 0.0 ? 1.0 : FontScale::clamp(scale);
    // On unless a value is stored.
    showsTextWhileSpeaking_ = settings.value(showsTextWhileSpeakingKey, true).toBool();
    const QString target = settings.value(translationTargetKey).toString();
    // Missing or unknown targets read as off.
    translationTarget_ = TranslationTarget::fromRawValue(target).value_or(TranslationTarget::off);
    translationEngine_ = TranslationEngineID::resolve(storedString(settings, translationEngineKey));
}

void AppModel::restoreTranscript()
{
    const QString file = AppPaths::transcriptFile();
    const TranscriptStore::Reading reading = TranscriptStore::read(file);
    // A non-empty problem takes this branch; otherwise a missing snapshot means there is nothing
    // to restore.
    if (!reading.problem.isEmpty()) {
        // Starting empty must not cost the user the old document: it is kept under another name.
        const std::optional<QString> aside = FileAside::move(file, QStringLiteral("unreadable"));
        // When the move failed, the file is locked: persistTranscriptNow and
        // discardStoredTranscript then leave it untouched for the rest of the session.
        transcriptFileLocked_ = !aside;
        const QString message = aside ? QStringLiteral("The saved transcript could not be opened (%1), so "
                                                       "it was moved to %2.")
                                            .arg(reading.problem, *aside)
                                      : QStringLiteral("The saved transcript %2 could not be opened (%1); "
                                                       "it is left as it is, and this session's "
                                                       "transcript is not saved.")
                                            .arg(reading.problem, file);
        // The dictionary's problem, found just before, is not to be hidden by this one.
        setErrorBanner(errorBanner_ ? *errorBanner_ + QLatin1Char('\n') + message : message);
        return;
    }
    const std::optional<TranscriptSnapshot>& snapshot = reading.snapshot;
    if (!snapshot) return;
    // Times may be fewer than segments here; persistTranscriptNow and appendSegment pad them when
    // needed.
    rawSegments_ = snapshot->rawSegments;
    segmentTimes_ = snapshot->segmentTimes;
    // Taken as stored: the current dictionary is not applied again.
    publish(transcript_, snapshot->transcript, &AppModel::transcriptChanged);
    publish(detectedLanguage_, snapshot->detectedLanguage, &AppModel::detectedLanguageChanged);
    // Documents of older versions kept only the transcript.
    if (rawSegments_.isEmpty() && !snapshot->transcript.isEmpty())
        rawSegments_ = QStringList{snapshot->transcript};
    // Counted after that fallback, so an old document shows as one segment.
    publish(segmentCount_, int(rawSegments_.size()), &AppModel::segmentCountChanged);
    // A translation into another language than the one chosen now is of no use.
    if (snapshot->target == translationTarget_.rawValue()) {
        publish(translatedTranscript_, snapshot->translation,
                &AppModel::translatedTranscriptChanged);
        translationSeeded_ = !snapshot->translation.trimmed().isEmpty();
    }
}

void AppModel::setErrorBanner(std::optional<QString> text)
{
    publish(errorBanner_, std::move(text), &AppModel::errorBannerChanged);
}

void AppModel::flashMessage(const QString& text)
{
    // Shown at once; the explicit optional lets publish compare it with savedMessage_.
    publish(savedMessage_, std::optional<QString>(text), &AppModel::savedMessageChanged);
    // The running clear-wait is cancelled first, so each message gets the full messageDuration:
    // two flashes 2 s apart clear 3 s after the second.
    messageTask_.cancel();
    QPointer<AppModel> self(this);
    messageTask_ = TaskHandle::start([self](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<> wait = sleepUnlessCancelled(messageDuration, token);
        co_await wait;
        // A cancelled wait means a newer message took over, which must not be cleared here.
        if (token.isCancelled() || !self) co_return;
        self->publish(self->savedMessage_, std::nullopt, &AppModel::savedMessageChanged);
    });
}

void AppModel::scheduleTranscriptSave()
{
    // Each call cancels the previous wait, so a burst of changes stores once, transcriptSaveDelay
    // after the last: changes at 0, 200 and 400 ms store at 750 ms.
    transcriptSaveTask_.cancel();
    QPointer<AppModel> self(this);
    transcriptSaveTask_ = TaskHandle::start([self](CancellationToken token) -> QCoro::Task<> {
        QCoro::Task<> wait = sleepUnlessCancelled(transcriptSaveDelay, token);
        co_await wait;
        if (token.isCancelled() || !self) co_return;
        // Runs through persistTranscriptNow, which handles the locked file, the empty case and the
        // failure banners.
        self->persistTranscriptNow();
    });
}

void AppModel::discardStoredTranscript()
{
    transcriptSaveTask_.cancel();
    transcriptSaveTask_ = {};
    // A locked file stays as it is.
    if (!transcriptFileLocked_) TranscriptStore::remove(AppPaths::transcriptFile());
}

bool AppModel::appendSegment(const QString& text, std::optional<SegmentTime> time)
{
    const QString trimmed = text.trimmed();
    // Whitespace-only text adds nothing.
    if (trimmed.isEmpty()) return false;
    // The engine sometimes hears the same utterance twice in a row.
    if (!rawSegments_.isEmpty() && rawSegments_.last() == trimmed) return false;
    // Times follow the segments one for one; segments from before times were kept have none.
    segmentTimes_.resize(rawSegments_.size());
    // Stored trimmed, which is what the repeat check above compares against.
    rawSegments_.append(trimmed);
    segmentTimes_.append(time);
    publish(segmentCount_, int(rawSegments_.size()), &AppModel::segmentCountChanged);
    // The whole transcript is rebuilt from every raw segment rather than appended to, so old and
    // new text pass through the current dictionary together.
    publish(transcript_, rebuiltTranscript(), &AppModel::transcriptChanged);
    // Restarts the delayed save.
    scheduleTranscriptSave();
    return true;
}

QString AppModel::rebuiltTranscript() const
{
    // For segments "helo" and "world", the dictionary is applied to "helo\nworld" as one string.
    return compiledDictionary_.apply(rawSegments_.join(QLatin1Char('\n')));
}

QString AppModel::translationSourceCode() const
{
    // A detected language wins when present; otherwise the chosen language's whisperCode is used.
    return detectedLanguage_.value_or(language_.whisperCode());
}
