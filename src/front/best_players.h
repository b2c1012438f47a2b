// The BEST PLAYERS screen: the table as text over the picture in view.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

inline constexpr int no_highlight = 0;

// Writes the table with entry `highlight` (1-10, or no_highlight) in the
// highlight colour, then waits for a key.
void show_best_players(Game& g, int highlight);

}  // namespace kupra2
