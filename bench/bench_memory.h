// The memory a bench's process holds, from /proc/self/status.
//
// Thread-safety: safe from any thread.
#pragma once

#include <fstream>
#include <string>

// A line of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
inline long MemoryKilobytes(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::stol(line.substr(name.size() + 1));
    }
    return 0;
}

// Starts the peak (VmHWM) anew from the memory in use now.
inline void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}
