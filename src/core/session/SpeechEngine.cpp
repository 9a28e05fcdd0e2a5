#include "core/session/SpeechEngine.h"

QFuture<void> SpeechEngine::prepare(LanguageChoice, Progress)
{
    return QtFuture::makeReadyFuture();
}
