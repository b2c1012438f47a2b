// Name entry: a row of letters, a marker moved by the arrow keys, Enter to
// take the marked item.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

// Builds the name of high-score entry k (1-10) cell by cell; returns when
// seven cells are typed or on Escape.
void enter_name(Game& g, int k);

}  // namespace kupra2
