#pragma once

#include <QString>

#include <exception>

// The sound server as a whole, apart from any one stream: whether a failure means it cannot be
// reached at all, and what the window and the command line say then.
namespace SoundServer {

QString unreachableTitle();
// The first sentence of the detail, for the command line.
QString unreachableCause();
QString unreachableDetail();

// Whether a PulseAudio error number of a connection means no server answers (none runs, it
// hangs, or it went away), rather than a refusal or a fault of one stream.
bool isUnreachableError(int error);
// Connects once and says whether a server answered (blocks for up to five seconds).
bool isReachable();
// Whether a capture or microphone-access failure is the server being unreachable.
bool isUnreachable(const std::exception_ptr& failure);

} // namespace SoundServer
