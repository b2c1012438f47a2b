// Today's date from the host clock.
#pragma once

#include <string>
#include <string_view>

namespace kupra2 {

// The local date as "YYYY-MM-DD".
std::string host_today();
// The local time in a strftime format (at most 63 characters of it).
std::string host_local_time(const char* format);
// Whether `d` is a day of the calendar written "YYYY-MM-DD": the month one
// that has that day (February 29 in leap years only), the year 0001 or later.
bool is_calendar_day(std::string_view d);

}  // namespace kupra2
