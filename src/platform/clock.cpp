#include "platform/clock.h"

#include <chrono>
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

bool is_calendar_day(std::string_view d) {
    if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (d[i] < '0' || d[i] > '9') return false;
    const auto number = [&](int at, int digits) {
        int n = 0;
        for (int i = at; i < at + digits; ++i) n = n * 10 + (d[i] - '0');
        return n;
    };
    const int year = number(0, 4);
    if (year < 1) return false;  // no day is numbered in a year 0
    using namespace std::chrono;
    return year_month_day{std::chrono::year{year}, month{static_cast<unsigned>(number(5, 2))},
                          day{static_cast<unsigned>(number(8, 2))}}
        .ok();
}

}  // namespace kupra2
