// The driver loop: runs the stages one after another, and turns the quit
// key, the end of the program, a failing file and a host's stop into the
// end of the run.
#pragma once

#include <optional>
#include <string>

#include "core/game_state.h"
#include "platform/platform.h"

namespace kupra2 {

struct RunOptions {
    // Stop when start_game is entered for the (max_games + 1)-th time; 0:
    // never.
    long max_games = 0;
};

struct RunEnd {
    enum Kind { credits, games, stopped, file_error } kind = credits;
    int exit_status = 0;
    std::string detail;                    // the host's reason in words, or the file error report
    std::optional<HostStop::Reason> stop;  // stopped: why
};

// Runs the game g on the platform it was made with, from start_game on.
RunEnd run_program(Platform& pf, Game& g, const RunOptions& options = {});

}  // namespace kupra2
