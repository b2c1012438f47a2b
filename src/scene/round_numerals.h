// The round numerals, by which the game names a round everywhere, and the
// title's two-tone blip.
#pragma once

#include "core/game_state.h"

namespace kupra2 {

// Fills the 11 round numerals: index 0 "‥", 1-10 "Ⅰ" to "Ⅹ".
void set_round_numerals(Game& g);
// Two tones one tick each, the second 1000 Hz above the first, which is
// drawn at random from 500 to 1499 Hz.
void play_blip(Game& g);

// The numeral for a round number, rounded to the nearest integer; an empty
// text for a number outside 0-10.
const std::string& round_numeral(const GameState& s, float round);

}  // namespace kupra2
