/*
 * Decides whether a failure means the sound server is unreachable, and supplies the text shown in
 * that case. Error numbers are checked against four PulseAudio connection errors; exceptions are
 * rethrown and matched against the two capture error types.
 */
#include "app/audio/SoundServer.h"

#include "app/audio/CaptureError.h"
#include "app/audio/MicrophoneError.h"
#include "app/audio/PulseConnection.h"

#include <pulse/def.h>

QString SoundServer::unreachableTitle()
{
    return QStringLiteral("Sound server not reachable");
}

QString SoundServer::unreachableCause()
{
    return QStringLiteral("Orvane cannot reach PulseAudio or PipeWire.");
}

QString SoundServer::unreachableDetail()
{
    return unreachableCause()
         + QStringLiteral(" Start the sound server or log in again, then press Retry.");
}

bool SoundServer::isUnreachableError(int error)
{
    // Any other error, e.g. PA_ERR_ACCESS, does not count as unreachable.
    return error == PA_ERR_CONNECTIONREFUSED || error == PA_ERR_CONNECTIONTERMINATED
        || error == PA_ERR_TIMEOUT || error == PA_ERR_INVALIDSERVER;
}

bool SoundServer::isReachable()
{
    // The connection exists only for this probe and goes out of scope when the function returns.
    PulseConnection connection("Orvane");
    return !isUnreachableError(connection.connect());
}

bool SoundServer::isUnreachable(const std::exception_ptr& failure)
{
    if (!failure) return false;
    try {
        // Rethrowing is the only way to inspect an exception_ptr; an exception of any other type
        // counts as not unreachable.
        std::rethrow_exception(failure);
    } catch (const CaptureError& error) {
        return error.errorCase() == CaptureError::Case::serverUnreachable;
    } catch (const MicrophoneError& error) {
        return error.errorCase() == MicrophoneError::Case::serverUnreachable;
    } catch (...) {
        return false;
    }
}
