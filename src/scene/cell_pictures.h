// The cell pictures: drawn once per game start on the hidden page and
// grabbed into the picture buffers of the game state.
#pragma once

#include "core/game_state.h"
#include "core/windows.h"

namespace kupra2 {

// The two blank pictures, and the face in colour c, grabbed as the player's
// face for 14 and the computer's for 15 (another colour is drawn but kept
// nowhere). Leaves the picture window set.
void make_face_picture(Game& g, int c);
// The overflow picture: three jagged bands. Leaves the picture window set.
void make_overflow_picture(Game& g);

}  // namespace kupra2
