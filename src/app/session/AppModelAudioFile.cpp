/*
 * Runs transcription of one or more audio files for the app model, publishing status, progress and
 * a live preview as it goes, then makes the joined text the transcript. transcribeAudioFiles
 * raises a generation counter and starts a cancellable task running runAudioFileTranscription.
 * That coroutine installs and loads the engine, reads each file on a pool thread, feeds its
 * segments to the engine in batches, and shifts segment times by the durations of the files
 * before. After every await it stops if the model is gone or the run was cancelled. Only the run
 * whose generation is still current clears the shared state; a failure ends in an error banner and
 * a cancellation in a flash message.
 */
#include "app/session/AppModel.h"

#include "core/support/DescribedError.h"

#include "core/session/EngineError.h"
#include "core/speech/AudioFileError.h"
#include "core/speech/AudioFileTranscriber.h"
#include "core/support/CancellationError.h"
#include "core/translation/TranslationQueue.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

namespace {

QString readingStatus(const QString& name)
{
    // Appends a Unicode ellipsis, giving e.g. "Reading talk.wav…".
    return QStringLiteral("Reading ") + name + QChar(0x2026);
}

// Reads the file through on a pool thread, counting its segments; its AudioFileError reaches the
// awaiting run unchanged.
QFuture<std::shared_ptr<AudioFileTranscriber>> openOnWorker(const QString& path)
{
    // The promise is shared so the pool thread's lambda keeps it alive after this function
    // returns.
    auto promise = std::make_shared<QPromise<std::shared_ptr<AudioFileTranscriber>>>();
    promise->start();
    QFuture<std::shared_ptr<AudioFileTranscriber>> future = promise->future();
    QThreadPool::globalInstance()->start([promise, path] {
        try {
            // Opening may throw; the exception is stored in the promise, and awaiting the future
            // rethrows it.
            promise->addResult(std::make_shared<AudioFileTranscriber>(AudioFileTranscriber::open(path)));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Finished on both paths, so the awaiting run always resumes.
        promise->finish();
    });
    return future;
}

} // namespace

void AppModel::transcribeAudioFile(const QString& path)
{
    transcribeAudioFiles({path});
}

void AppModel::transcribeAudioFiles(const QStringList& paths)
{
    // Nothing happens for an empty list or while transcription is not allowed; the first path only
    // names the first status, and every path is transcribed.
    if (!canTranscribeAudioFiles() || paths.isEmpty()) return;
    const QString& path = paths.first();

    setErrorBanner(std::nullopt);
    publish(isTranscribingAudioFile_, true, &AppModel::isTranscribingAudioFileChanged);
    publish(audioFileProgress_, std::optional<double>(), &AppModel::audioFileProgressChanged);
    const EngineID active = activeEngine();
    // An engine that still needs installing shows its download message, since installation comes
    // first.
    publish(audioFileStatus_,
            isInstalled(active) ? readingStatus(QFileInfo(path).fileName()) : active.downloadMessage(),
            &AppModel::audioFileStatusChanged);

    // Earlier runs compare against this number, so once it is raised they stop publishing and
    // leave the shared state alone.
    const int generation = ++audioFileGeneration_;
    const TaskHandle task = TaskHandle::start([this, paths, generation](CancellationToken token) {
        return runAudioFileTranscription(paths, token, generation);
    });
    // A run that ended on the spot has already cleared its handle.
    if (!task.isFinished()) audioFileTask_ = task;
}

void AppModel::refuseAudioFiles(const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths) names << QFileInfo(path).fileName();
    // The format is named only for a single file. For ["a.xyz", "b.abc"] the banner ends "Not
    // transcribed: a.xyz, b.abc."
    setErrorBanner(AudioFileError::unsupportedFormat(paths.size() == 1 ? QFileInfo(paths.first()).suffix() : QString())
                       .description()
                   + QStringLiteral(" Not transcribed: %1.").arg(names.join(QStringLiteral(", "))));
}

void AppModel::cancelAudioFileTranscription()
{
    // The state is cleared at once; the run itself notices the cancellation at its next check.
    if (audioFileTask_) audioFileTask_->cancel();
    audioFileTask_.reset();
    resetAudioFileState();
    flashMessage(QStringLiteral("File transcription canceled"));
}

QCoro::Task<> AppModel::runAudioFileTranscription(QStringList paths, CancellationToken cancellation,
                                                  int generation)
{
    // Detects the model's destruction across each co_await.
    QPointer<AppModel> self(this);
    // The file being worked on, which a failure names when there are several.
    QString currentName;
    // Status updates of a run that was cancelled or replaced would bring back a finished row.
    const auto isCurrent = [self, cancellation, generation] {
        return self && !cancellation.isCancelled() && self->audioFileGeneration_ == generation;
    };

    std::exception_ptr failure;
    try {
        // Cleared once installation ends, so late download callbacks no longer touch status or
        // progress.
        const auto installing = std::make_shared<bool>(true);
        const SpeechEngine::Progress onProgress = [self, installing, isCurrent](double fraction) {
            if (!*installing || !isCurrent()) return;
            self->publish(self->audioFileProgress_, std::optional(fraction),
                          &AppModel::audioFileProgressChanged);
            self->publish(self->audioFileStatus_,
                          std::optional(self->activeEngine().downloadMessage()),
                          &AppModel::audioFileStatusChanged);
        };
        QCoro::Task<> install = ensureEngineInstalled(false, onProgress);
        co_await install;
        *installing = false;
        if (!self) co_return;
        // Throws when cancelled, which the catch below records as the failure.
        cancellation.throwIfCancelled();

        // Several files become one transcript, each file's times after those before it.
        QStringList texts;
        QList<std::optional<SegmentTime>> times;
        std::optional<QString> reportedLanguage;
        std::shared_ptr<SpeechEngine> engine;
        double offset = 0;
        const int files = int(paths.size());
        for (int f = 0; f < files; ++f) {
            currentName = QFileInfo(paths[f]).fileName();
            const QString& name = currentName;
            // While a single file is being read, progress is indeterminate; for several files it
            // is f/files, e.g. the second of four files gives 0.25.
            publish(audioFileProgress_, files == 1 ? std::optional<double>() : std::optional(double(f) / files),
                    &AppModel::audioFileProgressChanged);
            publish(audioFileStatus_, std::optional(readingStatus(name)),
                    &AppModel::audioFileStatusChanged);
            // Reading runs to its end on a worker even when the run is cancelled meanwhile.
            QFuture<std::shared_ptr<AudioFileTranscriber>> opening = openOnWorker(paths[f]);
            // Rethrows any error from reading the file on the worker.
            const std::shared_ptr<AudioFileTranscriber> file = co_await opening;
            if (!self) co_return;
            cancellation.throwIfCancelled();

            // The engine is loaded once, after the first file has been read.
            if (!engine) {
                publish(audioFileStatus_, std::optional(activeEngine().loadingMessage()),
                        &AppModel::audioFileStatusChanged);
                QCoro::Task<> loading = ensureEngineLoaded();
                co_await loading;
                if (!self) co_return;
                // One engine for the whole run, even if the selection changes meanwhile.
                engine = engine_;
                // A load that leaves no engine fails the run instead of dereferencing null below.
                if (!engine) throw EngineError::notLoaded();
            }

            publish(audioFileProgress_, std::optional(double(f) / files), &AppModel::audioFileProgressChanged);
            const int count = file->segmentCount();
            // The loop advances only through done, which each batch moves to its end.
            for (int done = 0; done < count;) {
                cancellation.throwIfCancelled();
                // The engine reads the segments from the file itself, off this thread.
                AudioFileTranscriber::Batch batch = file->transcribeNextBatch(*engine, language_);
                // The count is the last segment of this batch, e.g. "Transcribing talk.wav · 12 of
                // 40".
                publish(audioFileStatus_,
                        std::optional(QStringLiteral("Transcribing %1 \u00B7 %2 of %3")
                                          .arg(name, QString::number(batch.first + batch.count), QString::number(count))),
                        &AppModel::audioFileStatusChanged);
                std::vector<EngineOutput> outputs;
                // A one-segment batch is awaited on its own; larger batches yield one output per
                // segment, in order.
                if (batch.count == 1)
                    outputs.push_back(co_await batch.alone);
                else
                    outputs = co_await batch.together;
                if (!self) co_return;
                cancellation.throwIfCancelled();

                for (int i = 0; i < batch.count; ++i) {
                    const EngineOutput& output = outputs[size_t(i)];
                    // The last language any output reports wins.
                    if (output.detectedLanguage) reportedLanguage = output.detectedLanguage;
                    // Unlike live segments, repeats stay: a file may well say the same thing twice.
                    const QString text = output.text.trimmed();
                    // Empty texts are skipped together with their times, so texts and times stay
                    // parallel.
                    if (text.isEmpty()) continue;
                    texts << text;
                    const TimeRange place = file->segmentTimes()[size_t(batch.first + i)];
                    // With a first file of 30 s, a segment at 2–5 s of the second file becomes
                    // 32–35 s.
                    times.append(SegmentTime{{offset + place.start, offset + place.end}, std::nullopt});
                }
                // The preview is the whole text so far, with the dictionary applied.
                publish(audioFilePreview_, compiledDictionary_.apply(texts.join(QLatin1Char('\n'))),
                        &AppModel::audioFilePreviewChanged);
                done = batch.first + batch.count;
                // For the second of two files with 20 of 40 segments done: (1 + 0.5) / 2 = 0.75.
                publish(audioFileProgress_, std::optional((f + double(done) / count) / files),
                        &AppModel::audioFileProgressChanged);
            }
            // After the loop, offset is the total duration of all files; it is committed as the
            // elapsed time.
            offset += file->duration();
        }
        if (texts.isEmpty()) throw AudioFileError::noSpeech();

        commitAudioFileTexts(texts, times, reportedLanguage, offset);
        flashMessage(files == 1 ? QStringLiteral("Transcribed ") + currentName
                                : QStringLiteral("Transcribed %1 files").arg(files));
        // Returning inside the try skips the failure handling below.
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only after an exception; with the model gone nothing is touched.
    if (!self) co_return;

    // A run replaced by a newer one leaves the newer run's state alone.
    if (audioFileGeneration_ == generation) {
        audioFileTask_.reset();
        resetAudioFileState();
    }
    // Whatever a cancelled run meets on its way out, the user asked it to stop.
    bool cancelled = cancellation.isCancelled();
    try {
        // Rethrown only to tell a cancellation apart from other failures.
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (...) {
    }
    if (cancelled) {
        flashMessage(QStringLiteral("File transcription canceled"));
    } else {
        // With several files the banner names currentName, the file in progress when the failure
        // came.
        setErrorBanner((paths.size() == 1 ? QStringLiteral("Could not transcribe the audio file: ")
                                          : QStringLiteral("Could not transcribe %1: ").arg(currentName))
                       + DescribedError::descriptionOf(failure));
    }
}

void AppModel::commitAudioFileTexts(const QStringList& texts,
                                    const QList<std::optional<SegmentTime>>& times,
                                    const std::optional<QString>& language, double seconds)
{
    // The file's segments replace the earlier transcript; they are not appended to it.
    rawSegments_ = texts;
    segmentTimes_ = times;
    // Translation is reset first, and only then marked as seeded.
    resetTranslation();
    translationSeeded_ = true;
    publish(segmentCount_, int(texts.size()), &AppModel::segmentCountChanged);
    publish(detectedLanguage_, language, &AppModel::detectedLanguageChanged);
    publish(transcript_, rebuiltTranscript(), &AppModel::transcriptChanged);
    // The transcript is the file's now: a time left from an earlier listening would be untrue.
    publish(elapsed_, seconds, &AppModel::elapsedChanged);

    audioFileTask_.reset();
    resetAudioFileState();
    scheduleTranscriptSave();

    // Translation starts only when a target language is set and there is text to translate.
    if (translationTarget_.language() && !rawSegments_.isEmpty()) {
        configureTranslationQueue();
        // Iterates over a copy, so a change to rawSegments_ during submit cannot disturb the loop.
        const QStringList segments = rawSegments_;
        for (const QString& segment : segments) {
            // Stops when there is no queue to submit to.
            if (!translationQueue_) break;
            translationQueue_->submit(compiledDictionary_.apply(segment), translationSourceCode());
        }
    }
}

// Returns the audio-file UI to idle; used by cancellation, by a run's end and by the commit.
void AppModel::resetAudioFileState()
{
    publish(isTranscribingAudioFile_, false, &AppModel::isTranscribingAudioFileChanged);
    publish(audioFileStatus_, std::optional<QString>(), &AppModel::audioFileStatusChanged);
    publish(audioFileProgress_, std::optional<double>(), &AppModel::audioFileProgressChanged);
    publish(audioFilePreview_, QString(), &AppModel::audioFilePreviewChanged);
}
