// kupra2-sim send LOG --server URL: see sim_send.cpp.
#pragma once

#include <string>
#include <vector>

namespace kupra2 {

// Sends the log at `log_file` (and the table at `table_file`, when named) to
// the server at `server`; the exit status.
int run_send(const std::string& log_file, std::string server, std::string table_file);

}  // namespace kupra2
