// The BEST PLAYERS table and its file KUPRA_2.DAT in the current directory.
#pragma once

#include <array>
#include <string>

#include "core/game_state.h"

namespace kupra2 {

inline constexpr const char* high_score_file = "KUPRA_2.DAT";

// Reads the ten entries from the file into the table, in the file's order.
void load_high_scores(Game& g);
// Writes all ten entries back; the old file stays whole until the new one
// is complete on disk.
void save_high_scores(Game& g);

// The ten entries the game ships with (assets/KUPRA_2.DAT holds the same).
const std::array<HighScoreEntry, 10>& shipped_high_scores();

// The file's bytes for a table, as save_high_scores writes them.
std::string high_scores_file_text(const std::array<HighScoreEntry, 10>& table);

}  // namespace kupra2
