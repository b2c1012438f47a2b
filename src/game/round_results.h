// What follows a round that a side has won: the next round, or the
// results screen and the BEST PLAYERS table.
#pragma once

#include "core/game_state.h"
#include "game/stage.h"

namespace kupra2 {

// Each pass of the all-clear wipe's line is followed by this pause on a
// host with a window (the headless host does not wait): 405 lines take
// about a second and a half.
inline constexpr double wipe_line_seconds = 1.0 / 250.0;

// Entered with the result text on the screen; returns the stage it enters:
// the next round after a won round 1-9, a new game after the results.
Stage finish_round(Game& g);

}  // namespace kupra2
