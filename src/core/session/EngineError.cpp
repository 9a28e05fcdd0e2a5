/*
 * Each factory fills in the case, the engine when one is named and the argument, then writes the
 * user-facing sentence that goes to DescribedError. Because the constructor is private, code
 * outside the class makes new errors only through these factories.
 */
#include "core/session/EngineError.h"

EngineError::EngineError(Case errorCase, std::optional<EngineID> engine,
                         std::optional<QString> argument, QString description)
    : DescribedError(std::move(description))
    , case_(errorCase)
    , engine_(engine)
    , argument_(std::move(argument))
{
}

EngineError EngineError::modelNotInstalled(EngineID engine)
{
    return EngineError(Case::modelNotInstalled, engine, std::nullopt,
                       engine.displayName() + QStringLiteral(" is not downloaded yet."));
}

EngineError EngineError::modelDownloadFailed(EngineID engine, const std::optional<QString>& detail)
{
    QString description = QStringLiteral("Could not download ") + engine.displayName();
    // An absent or empty detail ends the sentence with a period, giving "Could not download
    // Whisper large-v3 Turbo." instead of a dangling colon.
    if (detail && !detail->isEmpty()) {
        description += QStringLiteral(": ") + *detail;
    } else {
        description += QLatin1Char('.');
    }
    // The detail is kept as the argument as given, even when it is empty.
    return EngineError(Case::modelDownloadFailed, engine, detail, description);
}

EngineError EngineError::unsupportedLanguage(EngineID engine, const QString& language)
{
    return EngineError(Case::unsupportedLanguage, engine, language,
                       engine.displayName() + QStringLiteral(" does not support ") + language
                           + QStringLiteral(" yet."));
}

EngineError EngineError::transcriptionFailed(const QString& message)
{
    // The message serves as both the argument and the tail of the description.
    return EngineError(Case::transcriptionFailed, std::nullopt, message,
                       QStringLiteral("Transcription failed: ") + message);
}

EngineError EngineError::notLoaded()
{
    return EngineError(Case::notLoaded, std::nullopt, std::nullopt,
                       QStringLiteral("The speech model is not loaded."));
}

EngineError EngineError::emptyAudio()
{
    return EngineError(Case::emptyAudio, std::nullopt, std::nullopt,
                       QStringLiteral("No audio to transcribe."));
}
