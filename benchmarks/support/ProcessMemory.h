#pragma once

#include <cstring>
#include <fstream>
#include <string>

// Resident-memory figures of this process from /proc.
namespace ProcessMemory {

// A field of /proc/self/status in kilobytes ("VmRSS:" now, "VmHWM:" the peak), or -1.
inline long statusKilobytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Restarts the peak count (VmHWM) from the current resident size.
inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace ProcessMemory
