// The quit key's handler: the credits screen, then the end of the program.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

// Clears the screen, writes the credits and ends the program (status 0).
[[noreturn]] void show_credits(Game& g);

}  // namespace kupra2
