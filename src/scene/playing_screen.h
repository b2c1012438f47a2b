// The playing screen: the fixed scenery of a game, drawn once at start-up.
#pragma once

#include <string>

#include "core/game_state.h"

namespace kupra2 {

// The background tile: six rows of four bytes, colour 12 on 0.
extern const std::string background_tile_pattern;

// Draws the tiled background, the empty field with its column lines, both
// line gauges with their side labels, the score frames and the round
// title; sets round_no to 1. Expects the board window and page 1 active.
void draw_playing_screen(Game& g);

}  // namespace kupra2
