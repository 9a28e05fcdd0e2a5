/*
 * Builds capture failures, each pairing a Case with a PulseAudio status and a sentence for the
 * user. The factories that take a status append the server's own wording through described().
 * converterUnavailable and deviceNotAlive carry status 0 and fixed text, and serverUnreachable
 * takes its whole text from SoundServer.
 */
#include "app/audio/CaptureError.h"

#include "app/audio/SoundServer.h"

#include <pulse/error.h>

namespace {

// The sound server's own words for its error number, as a person can act on them.
QString described(int status)
{
    // pa_strerror can return null for a number it does not know, hence the fallback sentence.
    const char* text = pa_strerror(status);
    return text ? QString::fromUtf8(text) : QStringLiteral("the sound server gave no reason");
}

} // namespace

// The constructor is private, so the factories below are the only way to make a CaptureError.
CaptureError::CaptureError(Case errorCase, int status, const QString& description)
    : DescribedError(description)
    , case_(errorCase)
    , status_(status)
{
}

CaptureError CaptureError::tapCreationFailed(int status)
{
    return {Case::tapCreationFailed, status,
            QStringLiteral("Could not create the system audio tap: %1.").arg(described(status))};
}

CaptureError CaptureError::aggregateCreationFailed(int status)
{
    return {Case::aggregateCreationFailed, status,
            QStringLiteral("Could not create the audio aggregate device: %1.").arg(described(status))};
}

CaptureError CaptureError::ioProcCreationFailed(int status)
{
    return {Case::ioProcCreationFailed, status,
            QStringLiteral("Could not attach the audio capture callback: %1.").arg(described(status))};
}

CaptureError CaptureError::startFailed(int status)
{
    return {Case::startFailed, status,
            QStringLiteral("Could not start system audio capture: %1.").arg(described(status))};
}

CaptureError CaptureError::converterUnavailable()
{
    return {Case::converterUnavailable, 0,
            QStringLiteral("Could not create the audio format converter.")};
}

CaptureError CaptureError::deviceNotAlive()
{
    return {Case::deviceNotAlive, 0,
            QStringLiteral("The system audio device did not become ready.")};
}

CaptureError CaptureError::streamLost(int status)
{
    return {Case::streamLost, status,
            QStringLiteral("The sound server closed the audio stream: %1.").arg(described(status))};
}

CaptureError CaptureError::serverUnreachable(int status)
{
    // The status is kept for status() but does not appear in the description.
    return {Case::serverUnreachable, status, SoundServer::unreachableDetail()};
}
