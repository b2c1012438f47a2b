// The scoreboard: points for the lines of a move, both scores and both
// line gauges.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

// Adds the move's points for each side's lines of this move, writes both
// scores, caps both line counts at lines_to_win and redraws both gauges. Expects the
// play window and leaves it set.
void update_scoreboard(Game& g);

}  // namespace kupra2
