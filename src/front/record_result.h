// Recording a finished game's result in the BEST PLAYERS table.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

// Loads the table, places player_score with round_no rounds, lets the
// player name a placed result, shows the table and saves it.
void record_result(Game& g);

}  // namespace kupra2
