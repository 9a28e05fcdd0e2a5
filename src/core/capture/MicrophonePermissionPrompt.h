#pragma once

#include "core/capture/MicrophoneAccess.h"
#include "core/capture/MicrophoneAuthorization.h"

// Turns the microphone authorization into an access outcome.
namespace MicrophonePermissionPrompt {

// When no request was made.
MicrophoneAccess outcome(MicrophoneAuthorization status);
// After a request: a request that left the status undetermined counts as one never answered.
MicrophoneAccess outcome(bool granted, MicrophoneAuthorization statusAfterRequest);

} // namespace MicrophonePermissionPrompt
