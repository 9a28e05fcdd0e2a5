#pragma once

#include <optional>
#include <string>

class PulseConnection;

// Questions the captures ask the sound server. Each call takes the connection's lock and waits
// for the answer; call from any thread but the connection's event thread.
namespace PulseIntrospection {

// A source to record from, in its own sample rate and channel count.
struct Source {
    std::string name;
    double rate = 0;
    int channels = 0;
};

// The monitor of the default output, in the output's format. None (with `error` set) when the
// server has no default output.
std::optional<Source> defaultSinkMonitor(PulseConnection& connection, int& error);

// The default input. None (with `error` set) when the server has no source at all or the
// default is the monitor of an output.
std::optional<Source> defaultSource(PulseConnection& connection, int& error);

// Whether any playback stream that does not belong to this process is running (not corked).
// False when the list cannot be read.
bool isAnotherProcessPlaying(PulseConnection& connection);

} // namespace PulseIntrospection
