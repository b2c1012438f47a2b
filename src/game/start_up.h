// Start-up: the game state reset, the quit key, the pictures and the
// playing screen.
#pragma once

#include "core/game_state.h"
#include "game/stage.h"

namespace kupra2 {

// The start-up sequence: the reset, the quit key, the title menu, then the
// game's screen; returns the stage it enters.
Stage start_game(Game& g);
// Start-up after the title: the game's colours, the cell pictures drawn
// and grabbed on the hidden page, the round numerals and the playing screen.
void prepare_game_screen(Game& g);

}  // namespace kupra2
