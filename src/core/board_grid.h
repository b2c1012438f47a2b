// The board grid: a snapshot of the playing field read back from the screen
// at the middle of every cell.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

inline constexpr int empty_cell = 2;
inline constexpr int player_piece = 14;
inline constexpr int computer_piece = 15;

// The cell tests: a rim cell (0) is filled but neither empty nor a piece.
inline bool is_empty(int v) { return v == empty_cell; }
inline bool is_filled(int v) { return v != empty_cell; }

// Refreshes the 36 field cells from the colours at their sample points,
// under the window in force (the play window).
void sample_board(Game& g);

// True when the top cell of column c (0-5) is empty.
bool is_column_open(const GameState& s, int c);

}  // namespace kupra2
