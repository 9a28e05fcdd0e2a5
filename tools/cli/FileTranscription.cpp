/*
 * Transcribes audio files with the speech engine and no window. parseLanguage resolves the
 * language code, loadEngine loads a model once, and transcribe walks one file batch by batch.
 * transcribeClips chains these over a benchmark list and keeps one hypothesis per clip in list
 * order. A load failure prints its reason and yields null. Any clip that throws aborts the whole
 * list.
 */
#include "FileTranscription.h"

#include "core/session/EngineError.h"
#include "core/speech/AudioFileTranscriber.h"
#include "core/speech/WhisperEngine.h"
#include "core/support/DescribedError.h"

#include <QDir>

namespace FileTranscription {

std::optional<LanguageChoice> parseLanguage(const QString& code)
{
    // Raw values are tried first. After that, the lowercased code is compared with each language's
    // code, so "EN" can match as well as "en".
    if (const auto language = LanguageChoice::fromRawValue(code)) return language;
    for (LanguageChoice language : LanguageChoice::allCases()) {
        if (language.whisperCode() == code.toLower()) return language;
    }
    return std::nullopt;
}

std::unique_ptr<WhisperEngine> loadEngine(const QString& folder, QTextStream& err)
{
    auto engine = folder.isEmpty() ? std::make_unique<WhisperEngine>()
                                   : std::make_unique<WhisperEngine>(folder);
    try {
        // The call blocks until loading ends, so a failed load surfaces here as an exception
        // instead of during the first transcription.
        engine->load({}).waitForFinished();
    } catch (const EngineError& error) {
        err << error.description() << '\n';
        // A missing model also gets the install command as a hint.
        if (error.errorCase() == EngineError::Case::modelNotInstalled)
            err << "Install it with: orvane-cli models install whisper\n";
        return nullptr;
    } catch (...) {
        err << DescribedError::descriptionOf(std::current_exception()) << '\n';
        return nullptr;
    }
    return engine;
}

QList<TimedText> transcribe(WhisperEngine& engine, const QString& path, LanguageChoice language)
{
    QList<TimedText> texts;
    AudioFileTranscriber file = AudioFileTranscriber::open(path);
    // done is set from the last batch's end, so the loop stops once a batch reaches the file's
    // segment count.
    for (int done = 0; done < file.segmentCount();) {
        AudioFileTranscriber::Batch batch = file.transcribeNextBatch(engine, language);
        const std::vector<EngineOutput> outputs = batch.results();
        for (int i = 0; i < batch.count; ++i) {
            const QString text = outputs[size_t(i)].text.trimmed();
            // Segments whose text is empty after trimming are dropped. Times are looked up at
            // batch.first + i so each kept text keeps its own segment's time.
            if (!text.isEmpty()) texts.append({file.segmentTimes()[size_t(batch.first + i)], text});
        }
        done = batch.first + batch.count;
    }
    return texts;
}

std::optional<QStringList> transcribeClips(const QStringList& clipFiles, const QString& listFolder,
                                           const QString& modelFolder, const QString& languageCode,
                                           QTextStream& err)
{
    const std::optional<LanguageChoice> language = parseLanguage(languageCode);
    if (!language) {
        err << "unknown language " << languageCode << '\n';
        return std::nullopt;
    }
    const std::unique_ptr<WhisperEngine> engine = loadEngine(modelFolder, err);
    if (!engine) return std::nullopt;
    QStringList hypotheses;
    // One failing clip ends the whole run, because a partial list would no longer line up
    // one-to-one with the clips.
    for (const QString& clip : clipFiles) {
        try {
            QStringList texts;
            for (const TimedText& segment : transcribe(*engine, QDir(listFolder).filePath(clip), *language))
                texts << segment.text;
            hypotheses << texts.join(QLatin1Char(' '));
        } catch (...) {
            err << clip << ": " << DescribedError::descriptionOf(std::current_exception()) << '\n';
            return std::nullopt;
        }
    }
    return hypotheses;
}

} // namespace FileTranscription
