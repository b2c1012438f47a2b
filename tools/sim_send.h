// kupra2-sim send LOG --server URL and start --server URL: see sim_send.cpp.
#pragma once

#include <string>
#include <vector>

namespace kupra2 {

// Sends the log at `log_file` (and the table at `table_file`, when named) to
// the server at `server`; the exit status. With `wait`, a log the server
// finds sent too soon is sent again when it says.
int run_send(const std::string& log_file, std::string server, std::string table_file, bool wait = false);
// Takes a start from the server (the day's random state when `daily`) and
// writes its text to `out_file` (standard output when empty).
int run_start(std::string server, bool daily, const std::string& out_file);

}  // namespace kupra2
