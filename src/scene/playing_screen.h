// The playing screen: the fixed scenery of a game, drawn once at start-up.
#pragma once

#include <string>

#include "core/board_grid.h"
#include "core/game_state.h"

namespace kupra2 {

// The background tile: six rows of four bytes, colour 12 on 0.
extern const std::string background_tile_pattern;

// A place on the text layer: row 1-25, column 1-80.
struct TextPlace {
    int row;
    int col;
};

// Where the playing screen's texts stand.
inline constexpr TextPlace player_score_place{3, 7};     // inside the left score frame
inline constexpr TextPlace computer_score_place{3, 71};  // inside the right score frame
inline constexpr int score_width = 8;
inline constexpr TextPlace round_title_place{1, 31};  // "ROUND" and the numeral above the field
// The selector "▼" stands on row 3 at column selector_pos + 20, over the
// middle of the field's column selector_pos / 8.
inline constexpr int selector_row = 3;
inline constexpr int selector_first_col = 20;
inline constexpr TextPlace player_turn_place{6, 3};     // "●" beside the player's gauge
inline constexpr TextPlace computer_turn_place{6, 66};  // "●" beside the computer's gauge
inline constexpr TextPlace round_result_place{11, 33};  // "YOU WIN!" or "YOU LOSE" over the field

// A line gauge beside the field, under the board window: a column from
// y = 1 down to 6 with a tick every half cell, filled from the bottom half a
// cell for each line.
struct LineGauge {
    double x1, x2;
    Point inside;  // a point inside the frame, where the tiling of an empty gauge starts
    int colour;    // the fill's colour, the side's piece colour
};
inline constexpr LineGauge player_gauge{-1.5, -0.5, {-1, 2}, player_piece};
inline constexpr LineGauge computer_gauge{6.5, 7.5, {7, 2}, computer_piece};

// The gauge's ticks and frame, over whatever fills it.
void draw_gauge_marks(Display& gfx, const LineGauge& gauge);
// The gauge filled for `lines` lines, its marks on top.
void fill_gauge(Display& gfx, const LineGauge& gauge, float lines);
// The gauge emptied: its inside tiled again with the background tile, its
// marks redrawn.
void empty_gauge(Game& g, const LineGauge& gauge);

// Both scores, each right-aligned in its field, in the text colour set.
void write_scores(Game& g);

// Draws the tiled background, the empty field with its column lines, both
// line gauges with their side labels, the score frames and the round
// title; sets round_no to 1. Expects the board window and page 1 active.
void draw_playing_screen(Game& g);

// In pixels, without a window: the tiled ground along the bottom of the
// page under a bar of colour 2, as the title and the results screens show
// it. The box of colour 4 only bounds the tiled fill.
void draw_ground_strip(Game& g);

}  // namespace kupra2
