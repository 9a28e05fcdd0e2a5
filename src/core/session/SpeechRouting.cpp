/*
 * Returns Whisper Turbo when preferred, or when Apple Speech is unavailable or cannot serve the
 * language; otherwise Apple Speech.
 */
#include "core/session/SpeechRouting.h"

namespace SpeechRouting {

EngineID engine(LanguageChoice language, EngineID preferred, bool appleSupported)
{
    if (preferred == EngineID::whisperTurbo || !appleSupported
        || !language.isAppleSpeechSupported()) {
        return EngineID::whisperTurbo;
    }
    return EngineID::appleSpeech;
}

} // namespace SpeechRouting
