#include "FileTranscription.h"

#include "core/speech/AudioFileTranscriber.h"
#include "core/speech/WhisperEngine.h"
#include "core/support/DescribedError.h"

namespace FileTranscription {

std::optional<LanguageChoice> parseLanguage(const QString& code)
{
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
        engine->load({}).waitForFinished();
    } catch (const DescribedError& error) {
        err << error.description() << '\n';
        return nullptr;
    }
    return engine;
}

QStringList transcribe(WhisperEngine& engine, const QString& path, LanguageChoice language)
{
    QStringList texts;
    PreparedAudioFile prepared = AudioFileTranscriber::prepare(path);
    for (std::vector<float>& segment : prepared.segments) {
        const QString text = engine.transcribe(std::move(segment), language).result().text.trimmed();
        if (!text.isEmpty()) texts << text;
    }
    return texts;
}

} // namespace FileTranscription
