#include "platform/clock.h"

#include <ctime>

namespace kupra2 {

std::string host_local_time(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[64];
    if (std::strftime(buf, sizeof buf, format, &local) == 0) return {};
    return buf;
}

std::string host_today() { return host_local_time("%Y-%m-%d"); }

}  // namespace kupra2
