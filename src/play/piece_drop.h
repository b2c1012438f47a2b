// Moving pieces on the screen: the drop with its fall, settling pieces into
// gaps, and the full-top-row check that throws away the two bottom rows.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

// One position of a fall is shown this long on a host with a window: 21
// positions make a full fall of about a third of a second. The headless
// host does not wait.
inline constexpr double fall_step_seconds = 1.0 / 60.0;

// A piece of the side to move falls into column `column` (0-5) and rests in
// its lowest empty cell; turn_side switches. A full column: nothing.
void drop_piece(Game& g, int column);
// Every piece with an empty cell beneath falls until it rests; one beep for
// every single-row shift.
void settle_columns(Game& g);
// Five full top cells force ai_column to the free one; six clear the two
// bottom rows with the overflow picture and the siren.
void check_full_top_row(Game& g);

}  // namespace kupra2
