#pragma once

// The peak resident memory a stretch of code adds, for benchmark counters:
// Start resets the process's peak to the current resident size (Linux does
// so when "5" is written to /proc/self/clear_refs), AddedKilobytes reads the
// peak since then minus the size at Start. Whole process: other threads'
// allocations count too.
#include <cstdint>
#include <fstream>
#include <string>

inline int64_t ReadStatusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(std::string(key).size()));
    return 0;
}

struct PeakMemory
{
    int64_t before = 0;
    void Start()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        before = ReadStatusKilobytes("VmRSS:");
    }
    int64_t AddedKilobytes() const { return ReadStatusKilobytes("VmHWM:") - before; }
};
