// Start-up: the game state reset, the quit key, the pictures and the
// playing screen.
#pragma once

#include "game/game_state.h"
#include "game/stage.h"

namespace kupra2 {

// The start-up sequence; returns the stage it enters.
Stage start_game(Game& g);

}  // namespace kupra2
