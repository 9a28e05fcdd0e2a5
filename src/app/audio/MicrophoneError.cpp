/*
 * Builds microphone failures from a Case and a sentence for the user. startFailed and streamLost
 * put a fixed prefix before the given message, the others carry fixed text, and serverUnreachable
 * shares SoundServer's wording with CaptureError.
 */
#include "app/audio/MicrophoneError.h"

#include "app/audio/SoundServer.h"

// Private, so the factories below are the only way to create one.
MicrophoneError::MicrophoneError(Case errorCase, const QString& description)
    : DescribedError(description)
    , case_(errorCase)
{
}

MicrophoneError MicrophoneError::startFailed(const QString& message)
{
    // The message is appended as given, so an empty message leaves the sentence ending in a colon.
    return {Case::startFailed, QStringLiteral("Could not start microphone capture: ") + message};
}

MicrophoneError MicrophoneError::permissionDenied()
{
    return {Case::permissionDenied,
            QStringLiteral("Microphone access is off. Allow Orvane to record in your sound "
                           "settings, then press Retry.")};
}

MicrophoneError MicrophoneError::permissionPromptUnavailable()
{
    return {Case::permissionPromptUnavailable,
            QStringLiteral("The sound server did not grant the microphone. Restart Orvane and "
                           "press Retry.")};
}

MicrophoneError MicrophoneError::unavailable()
{
    return {Case::unavailable, QStringLiteral("No microphone is available for capture.")};
}

MicrophoneError MicrophoneError::streamLost(const QString& message)
{
    return {Case::streamLost,
            QStringLiteral("The sound server closed the audio stream: ") + message};
}

MicrophoneError MicrophoneError::serverUnreachable()
{
    return {Case::serverUnreachable, SoundServer::unreachableDetail()};
}
