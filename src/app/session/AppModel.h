#pragma once

#include "app/session/AppModelServices.h"
#include "app/session/ModelState.h"
#include "core/capture/MicrophoneAccess.h"
#include "core/dictionary/DictionaryEntry.h"
#include "core/dictionary/TranscriptDictionary.h"
#include "core/session/AlignedMixer.h"
#include "core/session/AudioMixer.h"
#include "core/session/AudioSource.h"
#include "core/session/SegmentTime.h"
#include "core/session/EngineID.h"
#include "core/session/EngineOutput.h"
#include "core/session/LanguageChoice.h"
#include "core/session/SpeechEngine.h"
#include "core/session/SpeechSegmenter.h"
#include "core/support/TaskHandle.h"
#include "core/translation/MarianDirection.h"
#include "core/translation/TranslationEngine.h"
#include "core/translation/TranslationEngineID.h"
#include "core/translation/TranslationLanguage.h"
#include "core/translation/TranslationTarget.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ProvisionalTranscriber;
class TranscriptionQueue;
class TranslationQueue;
struct MarianModelArtifact;

// The session controller: one per process, on the UI thread. It drives captures, mixer,
// segmenter, the transcription and translation queues, the engines, the translator, the
// dictionary and the stored documents, and publishes the state the window shows. Every
// published member has a getter and a <member>Changed signal; changed() follows every change,
// for views that simply redraw.
//
// The implementation is split by concern: AppModel.cpp (construction, settings, status),
// AppModelSession.cpp (listening), AppModelCapture.cpp (captures and samples),
// AppModelEngines.cpp, AppModelAudioFile.cpp, AppModelTranslation.cpp,
// AppModelTranslationModels.cpp, AppModelDictionary.cpp, AppModelExport.cpp,
// AppModelCaptions.cpp, AppModelProvisional.cpp.
class AppModel : public QObject {
    Q_OBJECT

public:
    enum class Phase { idle, listening, paused, finishing };
    Q_ENUM(Phase)
    using EngineState = ModelState;
    using TranslationModelState = ModelState;

    // The language pair the window asks the system translation service to install.
    struct TranslationInstallConfiguration {
        TranslationLanguage source;
        TranslationLanguage target;
        bool operator==(const TranslationInstallConfiguration&) const = default;
    };

    // How often the listening clock moves, and how long the transcript waits after a change
    // before it is stored (each change restarts the wait).
    static constexpr std::chrono::milliseconds clockInterval{200};
    static constexpr std::chrono::milliseconds transcriptSaveDelay{350};

    explicit AppModel(AppModelServices services, QObject* parent = nullptr);
    ~AppModel() override;

    const AppModelServices& services() const { return services_; }

    // ---- Listening (core) ----
    Phase phase() const { return phase_; }
    bool isStarting() const { return isStarting_; }
    const QString& transcript() const { return transcript_; }
    int segmentCount() const { return segmentCount_; }
    float inputLevel() const { return inputLevel_; }
    double elapsed() const { return elapsed_; }
    int pendingSegments() const { return pendingSegments_; }
    const std::optional<QString>& detectedLanguage() const { return detectedLanguage_; }
    bool permissionIssue() const { return permissionIssue_; }
    const std::optional<MicrophoneAccess>& microphoneIssue() const { return microphoneIssue_; }
    // No sound server answers: listening cannot start, or stopped when the server went away.
    bool soundServerIssue() const { return soundServerIssue_; }
    const std::optional<QString>& errorBanner() const { return errorBanner_; }
    const std::optional<QString>& savedMessage() const { return savedMessage_; }
    AudioSource audioSource() const { return audioSource_; }
    EngineID selectedEngine() const { return selectedEngine_; }
    LanguageChoice language() const { return language_; }
    const QStringList& rawSegments() const { return rawSegments_; }
    // One per raw segment: where it was spoken, where known.
    const QList<std::optional<SegmentTime>>& segmentTimes() const { return segmentTimes_; }

    bool isActive() const;
    QString elapsedText() const;
    bool hasTranscriptText() const;
    bool canSave() const;

    void listen();
    void pause();
    void stop();
    void clearTranscript();
    void copyTranscript();
    void copyTranslation();
    void setAudioSource(AudioSource source);
    void setSelectedEngine(EngineID engine);
    void setLanguage(LanguageChoice language);
    // The window's banner close button.
    void dismissErrorBanner();
    // The permission and sound-server banners' Retry clears them before it listens again.
    void setPermissionIssue(bool issue);
    void setMicrophoneIssue(std::optional<MicrophoneAccess> issue);
    void setSoundServerIssue(bool issue);
    // The will-terminate save; also run on QCoreApplication::aboutToQuit. False when the stored
    // document does not hold this session's transcript (the banner says why).
    bool persistTranscriptNow();
    // What the last Clear (or the fresh start after a save) removed comes back, until anything
    // else changes the texts.
    bool canUndoClear() const;
    void undoClear();

    // ---- Microphone access ----
    QCoro::Task<> ensureMicrophoneAccess();

    // ---- Text while speaking ----
    // The open utterance as read so far, through the dictionary: shown after the transcript
    // until its final text replaces it; never stored, translated or exported.
    const QString& provisionalText() const { return provisionalText_; }
    // The View menu's setting, on unless turned off; kept with the other settings.
    bool showsTextWhileSpeaking() const { return showsTextWhileSpeaking_; }
    void setShowsTextWhileSpeaking(bool shows);

    // ---- Captions ----
    // How many of the newest segments the caption window shows.
    static constexpr int captionSegmentCount = 2;
    // The newest segments of the transcript, one a line.
    QString captionText() const;
    // The newest lines of the translation, as many, while translation is on.
    QString captionTranslation() const;

    // ---- Engine lifecycle ----
    const std::map<EngineID, EngineState>& engineStates() const { return engineStates_; }
    const std::optional<ModelActivity>& speechActivity() const { return speechActivity_; }
    EngineID activeEngine() const;
    EngineID speechEngine(LanguageChoice language) const;
    EngineState activeEngineState() const;
    bool isLoadingModels() const;
    bool canUnloadModels() const;
    bool isEngineLoaded() const { return engine_ != nullptr; }

    QCoro::Task<> ensureEngineInstalled(bool showsBanner, SpeechEngine::Progress onProgress);
    QCoro::Task<> ensureEngineLoaded();
    void install(EngineID engine);
    // Stops a running download of the engine's model (what it fetched is kept for the next
    // attempt); nothing starts it again until asked. A listen waiting for it ends quietly.
    void cancelEngineInstall(EngineID engine);
    void unloadAllModels();
    // Speech and translation parts alike.
    void refreshModelStates();

    // ---- Audio files ----
    bool isTranscribingAudioFile() const { return isTranscribingAudioFile_; }
    const std::optional<QString>& audioFileStatus() const { return audioFileStatus_; }
    const std::optional<double>& audioFileProgress() const { return audioFileProgress_; }
    // The text of the file run so far, shown while it goes on; the transcript itself changes
    // only when the run ends well.
    const QString& audioFilePreview() const { return audioFilePreview_; }
    // What the transcript pane shows: the run's text so far during a file run, else the transcript.
    const QString& shownTranscript() const
    {
        return isTranscribingAudioFile_ && !audioFilePreview_.isEmpty() ? audioFilePreview_ : transcript_;
    }
    void transcribeAudioFile(const QString& path);
    // One transcript of several files in turn, each file's times following the one before.
    void transcribeAudioFiles(const QStringList& paths);
    bool canTranscribeAudioFiles() const { return !isActive() && !isTranscribingAudioFile_ && !isSaving_; }
    // Says why files handed to the window (dropped) are not transcribed: not audio it reads.
    void refuseAudioFiles(const QStringList& paths);
    void cancelAudioFileTranscription();

    // ---- Translation ----
    TranslationTarget translationTarget() const { return translationTarget_; }
    TranslationEngineID translationEngine() const { return translationEngine_; }
    const std::map<TranslationEngineID, TranslationModelState>& translationStates() const
    {
        return translationStates_;
    }
    const std::map<MarianDirection, TranslationModelState>& marianModelStates() const
    {
        return marianModelStates_;
    }
    const std::optional<ModelActivity>& translationActivity() const { return translationActivity_; }
    const std::optional<QString>& translationRouteNote() const { return translationRouteNote_; }
    const std::optional<TranslationInstallConfiguration>& translationInstallConfiguration() const
    {
        return translationInstallConfiguration_;
    }
    const std::optional<QString>& translationSkippedMessage() const
    {
        return translationSkippedMessage_;
    }
    const QString& translatedTranscript() const { return translatedTranscript_; }
    int translationPending() const { return translationPending_; }
    TranslationModelState translationModelState() const;
    bool isTranslatorLoaded() const { return translator_ != nullptr; }

    void setTranslationTarget(TranslationTarget target);
    void setTranslationEngine(TranslationEngineID engine);
    void installTranslationModel();

    // ---- Translation models ----
    QCoro::Task<> ensureTranslationModels(TranslationLanguage source, TranslationLanguage target);
    // The running download of a direction (shared by every caller), or none.
    std::optional<TaskHandle> startMarianModelTask(MarianDirection direction,
                                                   std::function<void(double)> onProgress);
    void cancelMarianModelDownload(MarianDirection direction);
    // A download asked for from the models popover, told in the activity banner too.
    void downloadMarianModel(MarianDirection direction);
    // The window's answer to translationInstallConfiguration: installs the pair through the
    // system translation service.
    QCoro::Task<> runTranslationInstallTask();
    void cancelAppleTranslationInstall();

    // ---- Dictionary ----
    const QList<DictionaryEntry>& dictionaryEntries() const { return dictionaryEntries_; }
    // Every assignment runs the change hook.
    void setDictionaryEntries(const QList<DictionaryEntry>& entries);
    bool addDictionaryEntry(const QString& from, const QString& to);
    void removeDictionaryEntry(const QString& id);
    const TranscriptDictionary& compiledDictionary() const { return compiledDictionary_; }
    // What became of a stored dictionary file that could not be read: left as it was, then
    // where the first change kept it. Also said in the banner.
    const std::optional<QString>& dictionaryFileNote() const { return dictionaryFileNote_; }

    // ---- Text size and export ----
    double fontScale() const { return fontScale_; }
    bool isSaving() const { return isSaving_; }
    void setFontScale(double scale);
    QCoro::Task<> saveTranscript();

signals:
    void changed();
    void phaseChanged();
    void isStartingChanged();
    void transcriptChanged();
    void segmentCountChanged();
    void inputLevelChanged();
    void elapsedChanged();
    void pendingSegmentsChanged();
    void detectedLanguageChanged();
    void permissionIssueChanged();
    void microphoneIssueChanged();
    void soundServerIssueChanged();
    void errorBannerChanged();
    void savedMessageChanged();
    void audioSourceChanged();
    void selectedEngineChanged();
    void languageChanged();
    void engineStatesChanged();
    void speechActivityChanged();
    void isTranscribingAudioFileChanged();
    void audioFileStatusChanged();
    void audioFileProgressChanged();
    void audioFilePreviewChanged();
    void translationTargetChanged();
    void translationEngineChanged();
    void translationStatesChanged();
    void marianModelStatesChanged();
    void translationActivityChanged();
    void translationRouteNoteChanged();
    void translationInstallConfigurationChanged();
    void translationSkippedMessageChanged();
    void translatedTranscriptChanged();
    void translationPendingChanged();
    void dictionaryEntriesChanged();
    void fontScaleChanged();
    void isSavingChanged();
    void provisionalTextChanged();
    void showsTextWhileSpeakingChanged();

private:
    // Assigns a published member and, when it changed, emits its signal and changed().
    template <typename T, typename U>
    void publish(T& member, U&& value, void (AppModel::*signal)())
    {
        if (member == value) return;
        member = std::forward<U>(value);
        emit(this->*signal)();
        emit changed();
    }

    // ---- Core (AppModel.cpp) ----
    // Clears what killed downloads, installs and saves left behind (AppModelRecovery.cpp).
    void recoverInterruptedWork();
    void readSettings();
    void restoreTranscript();
    // The launch's look for a sound server: the banner at once when none answers.
    void checkSoundServer();
    void setErrorBanner(std::optional<QString> text);
    void dropClearUndo();
    void flashMessage(const QString& text);
    void scheduleTranscriptSave();
    void discardStoredTranscript();
    // False when the text was dropped (empty, or a repeat of the last segment).
    bool appendSegment(const QString& text, std::optional<SegmentTime> time = std::nullopt);
    // All raw segments joined by line feeds, through the dictionary.
    QString rebuiltTranscript() const;
    // The language code a segment is translated from: the detected one, else the chosen one.
    QString translationSourceCode() const;

    // ---- Listening (AppModelSession.cpp) ----
    QCoro::Task<> beginListening();
    QCoro::Task<> pauseListening();
    QCoro::Task<> stopListening();
    void startNewSession();
    void handleSegmentResult(const EngineOutput& output, const SegmentTime& time);
    void startTimer();
    void stopTimer();
    // Text while speaking (AppModelProvisional.cpp).
    void startProvisional();
    void updateProvisional();
    void closeProvisional();
    QCoro::Task<> endProvisional();
    void accumulateElapsed();
    // Whether a stop began while a start from phaseAtStart was awaiting a step; the start then
    // gives way.
    bool startSuperseded(Phase phaseAtStart) const;

    // ---- Captures (AppModelCapture.cpp) ----
    QCoro::Task<> startCapture();
    QCoro::Task<> startMicrophoneCapture(bool allowingSystemAudio);
    QCoro::Task<> stopCapture();
    void wireCapture(LiveCapture& capture, AudioMixer::Channel channel);
    void receive(AudioMixer::Channel channel, std::vector<float> samples);
    void captureFailed(AudioMixer::Channel channel, std::exception_ptr error);
    // The banner or issue a failed capture stands for.
    void showCaptureFailure(AudioMixer::Channel channel, const std::exception_ptr& error);
    // Drops the level to zero unless new samples come within a moment.
    void holdInputLevel();
    // After a capture failed while listening: stops the other capture too, then flushes.
    QCoro::Task<> haltCapturesAfterFailure();

    // ---- Engines (AppModelEngines.cpp) ----
    void initializeEngineStates();
    void refreshEngineStates();
    TaskHandle startEngineInstall(EngineID engine, bool showsBanner,
                                  SpeechEngine::Progress onProgress);
    QCoro::Task<> runEngineInstall(EngineID engine, SpeechEngine::Progress onProgress,
                                   CancellationToken cancellation);
    QCoro::Task<> installRequested(EngineID engine);
    QCoro::Task<> loadSelectedEngineIfNeeded();
    QCoro::Task<> runEngineLoad(EngineID id);
    QCoro::Task<> prepareActiveEngine();
    QCoro::Task<> activeEngineChanged();
    QCoro::Task<> unloadAllModelsNow();
    void publishEngineProgress(EngineID id, double fraction);
    void setEngineState(EngineID engine, EngineState state);
    EngineState engineState(EngineID engine) const;
    bool isInstalled(EngineID engine) const;

    // ---- Audio files (AppModelAudioFile.cpp) ----
    // generation: the run's number; a run only resets the published state while no newer run
    // has started.
    QCoro::Task<> runAudioFileTranscription(QStringList paths, CancellationToken cancellation,
                                            int generation);
    // seconds: the file's length, which the status then shows in place of a listening time.
    void commitAudioFileTexts(const QStringList& texts, const QList<std::optional<SegmentTime>>& times,
                              const std::optional<QString>& language, double seconds);
    void resetAudioFileState();

    // ---- Translation (AppModelTranslation.cpp) ----
    void initializeTranslationState();
    std::shared_ptr<TranslationEngine> makeTranslatorIfNeeded();
    void configureTranslationQueue();
    void retranslateExistingSegments();
    QCoro::Task<> loadTranslatorIfNeeded();
    QCoro::Task<> translationEngineChangedTask();
    void appendTranslation(const QString& text);
    // Drops the queue and empties the translation (clear, export, commit of a file run).
    void resetTranslation();
    QCoro::Task<> drainTranslationQueue();
    // The body of translationLoadTask_: loads the translator and publishes the outcome unless
    // the engine changed meanwhile.
    QCoro::Task<> runTranslatorLoad(std::shared_ptr<TranslationEngine> translator,
                                    TranslationEngineID engine, CancellationToken cancellation);
    QCoro::Task<> loadTranslatorAndRetranslate();
    void setTranslationState(TranslationEngineID engine, TranslationModelState state);

    // ---- Translation models (AppModelTranslationModels.cpp) ----
    void refreshTranslationStates();
    bool isAnyMarianDirectionInstalled() const;
    void updateTranslationRouteNote(TranslationEngineID route, TranslationLanguage source,
                                    TranslationLanguage target);
    QCoro::Task<> ensureAppleTranslationPair(TranslationLanguage source,
                                             TranslationLanguage target);
    QCoro::Task<> installAppleTranslationPair(TranslationLanguage source,
                                              TranslationLanguage target, QString pair);
    void clearAppleTranslationActivity();
    // Clears the install request and its activity once the waiting caller is answered.
    void endAppleTranslationInstall();
    // The body of a direction's download task.
    // Closes the activity banner showing `label` once the task ends.
    QCoro::Task<> endActivityWith(TaskHandle task, QString label);
    QCoro::Task<> runMarianModelInstall(MarianModelArtifact artifact,
                                        std::function<void(double)> onProgress,
                                        CancellationToken cancellation);
    TranslationModelState marianModelState(MarianDirection direction) const;
    void setMarianModelState(MarianDirection direction, TranslationModelState state);

    // ---- Dictionary (AppModelDictionary.cpp) ----
    void loadDictionary();
    void dictionaryChanged();
    void saveDictionary();

    // ---- Export (AppModelExport.cpp) ----
    // The translation's lines, one per segment, when translation is on and they pair.
    std::optional<QStringList> exportedTranslation() const;

    AppModelServices services_;

    // Published: listening.
    Phase phase_ = Phase::idle;
    bool isStarting_ = false;
    QString transcript_;
    int segmentCount_ = 0;
    float inputLevel_ = 0.0f;
    double elapsed_ = 0.0;
    int pendingSegments_ = 0;
    std::optional<QString> detectedLanguage_;
    bool permissionIssue_ = false;
    std::optional<MicrophoneAccess> microphoneIssue_;
    bool soundServerIssue_ = false;
    std::optional<QString> errorBanner_;
    std::optional<QString> savedMessage_;
    AudioSource audioSource_ = AudioSource::system;
    EngineID selectedEngine_ = EngineID::whisperTurbo;
    LanguageChoice language_ = LanguageChoice::english;

    // Published: engines and files.
    std::map<EngineID, EngineState> engineStates_;
    std::optional<ModelActivity> speechActivity_;
    bool isTranscribingAudioFile_ = false;
    std::optional<QString> audioFileStatus_;
    std::optional<double> audioFileProgress_;
    QString audioFilePreview_;

    // Published: translation.
    TranslationTarget translationTarget_ = TranslationTarget::off;
    TranslationEngineID translationEngine_ = TranslationEngineID::marian;
    std::map<TranslationEngineID, TranslationModelState> translationStates_;
    std::map<MarianDirection, TranslationModelState> marianModelStates_;
    std::optional<ModelActivity> translationActivity_;
    std::optional<QString> translationRouteNote_;
    std::optional<TranslationInstallConfiguration> translationInstallConfiguration_;
    std::optional<QString> translationSkippedMessage_;
    QString translatedTranscript_;
    int translationPending_ = 0;

    // Published: dictionary, text size, export.
    QList<DictionaryEntry> dictionaryEntries_;
    double fontScale_ = 1.0;
    bool isSaving_ = false;
    QString provisionalText_;
    bool showsTextWhileSpeaking_ = true;

    // What the last Clear or save removed, kept for Undo until the texts change again.
    struct ClearedTranscript {
        QStringList rawSegments;
        QList<std::optional<SegmentTime>> segmentTimes;
        QString transcript;
        QString translation;
        TranslationTarget target;
    };
    std::optional<ClearedTranscript> cleared_;

    // Internal: listening.
    std::shared_ptr<SpeechEngine> engine_;
    std::unique_ptr<LiveCapture> capture_;
    std::unique_ptr<LiveCapture> microphoneCapture_;
    std::optional<AlignedMixer> mixer_;
    // Counts capture starts, so a stop that finishes after a new start leaves the new mixer.
    int captureGeneration_ = 0;
    // A capture that failed while a start was still under way; the start fails with it.
    std::optional<std::pair<AudioMixer::Channel, std::exception_ptr>> startCaptureFailure_;
    std::unique_ptr<SpeechSegmenter> segmenter_;
    std::shared_ptr<TranscriptionQueue> queue_;
    std::shared_ptr<ProvisionalTranscriber> provisional_;
    TaskHandle soundServerCheckTask_;
    // Said once a session when this computer reads too slowly for text while speaking.
    bool provisionalTooSlowTold_ = false;
    QStringList rawSegments_;
    QList<std::optional<SegmentTime>> segmentTimes_;
    // Where this session's capture timeline starts on the transcript's: it goes on from the
    // last segment of earlier sessions.
    double sessionTimelineStart_ = 0;
    TranscriptDictionary compiledDictionary_;
    std::optional<QString> dictionaryFileNote_;
    bool isSessionActive_ = false;
    bool isStoppingSession_ = false;
    double elapsedBase_ = 0.0;
    std::optional<std::chrono::steady_clock::time_point> resumedAt_;
    TaskHandle timerTask_;
    TaskHandle levelDecayTask_;
    TaskHandle messageTask_;
    TaskHandle transcriptSaveTask_;

    // Internal: engines and files.
    std::optional<TaskHandle> loadTask_;
    std::map<EngineID, TaskHandle> engineInstallTasks_;
    std::optional<TaskHandle> audioFileTask_;
    int audioFileGeneration_ = 0;

    // Internal: translation.
    std::optional<TaskHandle> translationLoadTask_;
    std::shared_ptr<TranslationEngine> translator_;
    std::optional<TranslationEngineID> loadedTranslationEngine_;
    std::map<MarianDirection, TaskHandle> marianInstallTasks_;
    // The translation generation in which each direction's last install failed: queued segments
    // of that generation report the failure instead of downloading again.
    std::map<MarianDirection, int> marianFailedGeneration_;
    int translationGeneration_ = 0;
    std::shared_ptr<TranslationQueue> translationQueue_;
    bool translationSeeded_ = false;
    // The transcript outgrew what is kept between sessions; said once until a save succeeds.
    bool transcriptSaveStopped_ = false;
    // A write of the document failed; said once until a save succeeds.
    bool transcriptSaveFailing_ = false;
    // A stored document that could neither be read nor moved aside is never written over.
    bool transcriptFileLocked_ = false;
    // The caller waiting for a system language install.
    std::shared_ptr<QPromise<void>> translationInstallContinuation_;
};
