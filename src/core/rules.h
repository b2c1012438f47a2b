// The rules of the game, named once: the field, what makes a line and what
// it is worth, when a round and a game are won, and the BEST PLAYERS table.
#pragma once

namespace kupra2 {

// The field has six columns of six cells.
inline constexpr int field_size = 6;
// Four pieces of one colour in a row, a column or a diagonal make a line.
inline constexpr int line_length = 4;
// The lines a side must make to win a round; a line gauge shows no more.
inline constexpr int lines_to_win = 10;
// Winning the last of these rounds clears the game.
inline constexpr int rounds_per_game = 10;
// The lines a side made in one move earn (lines)² x 100 points.
inline float move_points(float lines) { return lines * lines * 100; }
// The BEST PLAYERS table keeps this many results, best first.
inline constexpr int table_size = 10;
// A name on the table is at most seven full-width letters.
inline constexpr int name_letters = 7;

}  // namespace kupra2
