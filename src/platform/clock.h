// Today's date from the host clock.
#pragma once

#include <string>

namespace kupra2 {

// The local date as "YYYY-MM-DD".
std::string host_today();
// The local time in a strftime format (at most 63 characters of it).
std::string host_local_time(const char* format);

}  // namespace kupra2
