#pragma once

#include "core/session/EngineID.h"
#include "core/session/LanguageChoice.h"

// Which engine actually serves a language: the user's engine is a preference, and Apple Speech is
// never used where it is missing or cannot serve the language.
namespace SpeechRouting {

EngineID engine(LanguageChoice language, EngineID preferred, bool appleSupported);

} // namespace SpeechRouting
