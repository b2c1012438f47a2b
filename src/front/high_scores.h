// The BEST PLAYERS table and its file KUPRA_2.DAT in the current directory.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "core/game_state.h"

namespace kupra2 {

inline constexpr const char* high_score_file = "KUPRA_2.DAT";

using HighScoreTable = std::array<HighScoreEntry, table_size>;

// Reads the ten entries from the file into the table, in the file's order.
void load_high_scores(Game& g);
// Writes all ten entries back; the old file stays whole until the new one
// is complete on disk.
void save_high_scores(Game& g);
// The save at the end of a game that loaded `as_loaded` and placed its
// result at entry `place` (or no_highlight). The file is locked from a
// fresh read to its replacement: when another game has saved since this
// one loaded, its table is the one written, with this game's result placed
// in it by the same rule; otherwise the table is written as it stands.
// Returns the entry the result holds in the table saved (no_highlight: none).
int save_high_scores(Game& g, const HighScoreTable& as_loaded, int place);

// The placing rule: the first entry whose score is equal to `score` (it is
// replaced, nothing moves) or lower (it and those below move down one
// place; the old entry 10 drops out). Returns the entry number 1-10 made
// free for the result, or no_highlight when all ten scores are higher.
int make_place(HighScoreTable& table, float score);

// The ten entries the game ships with (assets/KUPRA_2.DAT holds the same).
const HighScoreTable& shipped_high_scores();
// KUPRA_2.DAT as the game ships it: the shipped table's file text, byte for
// byte as the game writes it.
const std::string& shipped_table_bytes();

// The file's bytes for a table, as save_high_scores writes them.
std::string high_scores_file_text(const HighScoreTable& table);

// The table in the file KUPRA_2.DAT of `dir` as the game reads it (its ten
// entries, nothing of what may follow them), in the file's form: what a
// log keeps as the table its game found. None when there is no file; a
// file the game could not read as a table is a FileError.
std::optional<std::string> read_table_file(const std::filesystem::path& dir);
// The same of a copy of the file's bytes (a log's), a FileError naming
// `shown` when the game could not read it as a table.
std::string read_table_text(std::string bytes, const std::string& shown);

}  // namespace kupra2
