/*
 * Reduces a microphone authorization, with or without the answer to a request, to one of the three
 * access outcomes the banner uses.
 */
#include "core/capture/MicrophonePermissionPrompt.h"

namespace MicrophonePermissionPrompt {

MicrophoneAccess outcome(MicrophoneAuthorization status)
{
    switch (status) {
    case MicrophoneAuthorization::authorized: return MicrophoneAccess::granted;
    case MicrophoneAuthorization::restricted:
    case MicrophoneAuthorization::denied: return MicrophoneAccess::refused;
    // An undetermined status is reported as an unanswered prompt, not as a refusal.
    case MicrophoneAuthorization::notDetermined: return MicrophoneAccess::promptUnavailable;
    }
    return MicrophoneAccess::promptUnavailable;
}

MicrophoneAccess outcome(bool granted, MicrophoneAuthorization statusAfterRequest)
{
    // A grant wins outright. Otherwise the status read afterwards decides, so granted=false with
    // the status authorized still gives granted.
    return granted ? MicrophoneAccess(MicrophoneAccess::granted) : outcome(statusAfterRequest);
}

} // namespace MicrophonePermissionPrompt
