// The computer opponent: a random column overridden by a fixed series of
// pattern tests on the board grid.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

// Samples the field and sets ai_column (0-5). The last matching test wins.
void choose_computer_column(Game& g);

}  // namespace kupra2
