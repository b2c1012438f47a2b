// The stages the driver loop passes between: a routine that enters the
// next stage returns it instead of calling it.
#pragma once

namespace kupra2 {

enum class Stage {
    start_game,
    start_round,
    play_loop,
    finish_round,
    wait_for_quit,  // the playing screen stands and keys are polled until the quit key
};

}  // namespace kupra2
