/*
 * Always reports that the system speech analyser is unavailable.
 */
#include "core/session/AppleSpeechAvailability.h"

namespace AppleSpeechAvailability {

bool isSupported()
{
    return false;
}

} // namespace AppleSpeechAvailability
