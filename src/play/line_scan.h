// Lines of four: the scan that finds, erases and counts them.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

// Samples the field once, then tests every window of four cells inside the
// field, in rows, columns and both diagonals, for each colour; every line
// found is erased, beeps and counts for the side of its colour.
void scan_lines(Game& g);

}  // namespace kupra2
