// Today's date from the host clock.
#pragma once

#include <string>

namespace kupra2 {

// The local date as "YYYY-MM-DD".
std::string host_today();

}  // namespace kupra2
