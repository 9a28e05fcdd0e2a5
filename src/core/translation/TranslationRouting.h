#pragma once

#include "core/translation/TranslationEngineID.h"
#include "core/translation/TranslationLanguage.h"

// The rule that picks a back end for a language pair: the system service only when preferred,
// available, and neither side is Romanian (which it lacks).
namespace TranslationRouting {

TranslationEngineID engine(TranslationLanguage source, TranslationLanguage target,
                           TranslationEngineID preferred, bool appleSupported);

} // namespace TranslationRouting
