/*
 * Answers each request at once with a finished future. Loading and transcribing fail with
 * modelNotInstalled for the stored id, and unloading succeeds.
 */
#include "core/speech/UnsupportedSpeechEngine.h"

#include "core/session/EngineError.h"

QFuture<void> UnsupportedSpeechEngine::load(Progress)
{
    return QtFuture::makeExceptionalFuture(std::make_exception_ptr(EngineError::modelNotInstalled(id_)));
}

QFuture<void> UnsupportedSpeechEngine::unload()
{
    return QtFuture::makeReadyFuture();
}

// The samples and the language are ignored.
QFuture<EngineOutput> UnsupportedSpeechEngine::transcribe(std::vector<float>, LanguageChoice)
{
    return QtFuture::makeExceptionalFuture<EngineOutput>(
        std::make_exception_ptr(EngineError::modelNotInstalled(id_)));
}
