// The round start, the main loop and the turn resolution that follows
// every drop attempt.
#pragma once

#include "core/game_state.h"
#include "game/stage.h"

namespace kupra2 {

// Writes both scores, sets the play window, draws the selector and the
// turn indicator with the player to move; enters the main loop.
Stage start_round(Game& g);
// Runs passes of the main loop until a side has ten lines; enters the
// round results.
Stage play_loop(Game& g);

// The player's move on Enter into the column under the selector: drop,
// scan, settle, scoreboard, the result test, then three tones and the turn
// indicator. True when the round is over.
bool resolve_turn(Game& g);
// The computer's move into `column` (0-5): the turn resolution's twin, with
// the selector moved over the column before and drawn again after.
void play_computer_drop(Game& g, int column);

// With ten lines for a side, "YOU WIN!" (the player's count first, so a tie
// is the player's) or "YOU LOSE" over the field, and true; otherwise false.
// Sets the text colour 14 either way.
bool write_round_result(Game& g);

// How the round stands as it ends (the field read back from the screen),
// for the host's round_ended.
RoundCheck round_check(Game& g);

// The selector "▼" at selector_pos, the old one blanked.
void move_selector(Game& g);
// "●" on the side of turn_side, two blanks on the other.
void draw_turn_indicator(Game& g);

}  // namespace kupra2
