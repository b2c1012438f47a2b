// The game state: every number, text, picture and table the game's
// routines share, in one plain struct that a new game resets at once.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/rules.h"
#include "platform/machine.h"

namespace kupra2 {

// The 8x8 board grid, element i + 8 * j for column i and row j; the playing
// field is columns and rows 1-6, the rim holds 0.
struct BoardGrid {
    std::array<std::int8_t, 64> cells{};
    int at(int i, int j) const { return cells[i + 8 * j]; }
    void set(int i, int j, int v) { cells[i + 8 * j] = static_cast<std::int8_t>(v); }
};

// The pictures grabbed once per game start and afterwards only put.
struct CellPictures {
    Block blank_cell;
    Block blank_strip;
    Block player_face;
    Block computer_face;
    Block overflow;
};

// One entry of the BEST PLAYERS table.
struct HighScoreEntry {
    float score = 0;
    float round = 0;
    std::string name;  // Shift-JIS
    std::string date;
};

// Whose move it is. The game keeps its state as single-precision numbers,
// as the machine's BASIC did; the side is only ever 1 or 2 (0 before the
// first round), so it is kept as what it means.
enum class Side : std::uint8_t { none = 0, player = 1, computer = 2 };
inline Side other_side(Side s) { return s == Side::player ? Side::computer : Side::player; }

struct GameState {
    // --- the round and the turn --------------------------------------------
    Side turn_side = Side::none;
    float selector_pos = 0;   // 0, 8, ..., 40: column selector_pos / 8
    float selector_prev = 0;  // where the selector was last drawn by a move of it
    float player_lines = 0;
    float computer_lines = 0;
    float player_score = 0;
    float computer_score = 0;
    float round_no = 0;
    float piece_color = 0;
    std::string round_word;                                       // Shift-JIS
    std::array<std::string, rounds_per_game + 1> round_numerals;  // Shift-JIS, index 0 "‥", then one a round
    float ai_column = 0;
    float player_turn_lines = 0;    // lines of the player's colour found in this move
    float computer_turn_lines = 0;  // the same for the computer's colour

    // --- the field ------------------------------------------------------
    BoardGrid grid;
    CellPictures pictures;
    Block column_strip;           // settle_columns' buffer
    std::string background_tile;  // the 24-byte tile of every tiled area

    // --- title and high scores -------------------------------------------
    float menu_choice = 0;
    float start_item_color = 0;
    float score_item_color = 0;
    float end_item_color = 0;
    std::array<HighScoreEntry, table_size> high_scores{};
    float letter_pos = 0;
    float name_col = 0;
};

// The game: its state and the machine it runs on.
struct Game {
    explicit Game(Machine& machine) : machine(machine) {}
    Machine& machine;
    GameState s;
};

// The state as `name value` lines (numbers in their shortest form, texts
// as UTF-8, then the grid row by row), as the sim tool's --state prints it.
std::vector<std::string> state_lines(const GameState& s);
// A state number in the dump's form.
std::string state_number(float v);

// A game number used as an index, a colour, a row or a column: rounded to
// the nearest integer.
inline int as_int(float v) { return static_cast<int>(std::floor(v + 0.5f)); }

}  // namespace kupra2
