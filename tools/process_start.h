// How long ago this process started, for the start-up figures of the
// window programs. A launcher that puts its clock (seconds since the epoch,
// as bash's EPOCHREALTIME gives it) into KUPRA2_EXEC_TIME just before it
// starts the program gets a figure to the microsecond; without it the
// kernel's start time of the process is used, which counts in clock ticks
// (10 ms on most systems).
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace kupra2 {

inline double seconds_since_process_start() {
    if (const char* exec_time = std::getenv("KUPRA2_EXEC_TIME")) {
        char* end = nullptr;
        const double t = std::strtod(exec_time, &end);
        if (end != exec_time && *end == '\0') {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            return std::chrono::duration<double>(now).count() - t;
        }
    }
    // The 22nd field of /proc/self/stat: the start time in clock ticks
    // since boot, beside the time since boot.
    std::ifstream stat("/proc/self/stat"), uptime("/proc/uptime");
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    double up = 0;
    uptime >> up;
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    long long start_ticks = 0;
    fields >> start_ticks;
    return up - static_cast<double>(start_ticks) / sysconf(_SC_CLK_TCK);
}

// The most memory the process has held, as /proc/self/status says it
// ("VmHWM:" and what follows), or empty.
inline std::string peak_resident_memory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
    return {};
}

}  // namespace kupra2
