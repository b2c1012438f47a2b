// The stages the driver loop passes between: a routine that enters the
// next stage returns it instead of calling it.
#pragma once

namespace kupra2 {

enum class Stage {
    start_game,
    start_round,
    play_loop,
    finish_round,
};

}  // namespace kupra2
