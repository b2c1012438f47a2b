// kupra2-sim send LOG --server URL: see sim_send.cpp.
#pragma once

#include <string>
#include <vector>

namespace kupra2 {

int run_send(const std::vector<std::string>& args);

}  // namespace kupra2
