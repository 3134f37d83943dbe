#pragma once

// The peak resident memory a measured call adds, read from /proc/self/status
// (Linux resets the peak when "5" is written to /proc/self/clear_refs).
#include <cstdint>
#include <fstream>
#include <string>

namespace tonvik::bench
{
inline int64_t ReadStatusKilobytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stoll(line.substr(std::string(key).size()));
    return 0;
}

// Start before the call; AddedKilobytes after it is the peak (VmHWM) above
// the resident size (VmRSS) at Start.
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
} // namespace tonvik::bench
