#include "play/scoreboard.h"

#include "core/windows.h"
#include "scene/playing_screen.h"

namespace kupra2 {

void update_scoreboard(Game& g) {
    Machine& m = g.machine;
    GameState& s = g.s;
    m.gfx.set_window(board_window);
    // The lines of this move earn (lines)² x 100, and the move's counts start
    // again from 0.
    s.player_score += move_points(s.player_turn_lines);
#ifdef KUPRA2_PLANTED_FAULT
    // Only in a test build: one point more for a move that makes a line, a
    // rules change that the replays of kept logs must catch.
    if (s.player_turn_lines > 0) s.player_score += 1;
#endif
    s.computer_score += move_points(s.computer_turn_lines);
    s.player_turn_lines = 0;
    s.computer_turn_lines = 0;
    m.text.set_text_color(7);
    write_scores(g);
    // A gauge shows the lines that win a round at the most.
    if (s.player_lines > lines_to_win) s.player_lines = lines_to_win;
    if (s.computer_lines > lines_to_win) s.computer_lines = lines_to_win;
    fill_gauge(m.gfx, player_gauge, s.player_lines);
    fill_gauge(m.gfx, computer_gauge, s.computer_lines);
    m.gfx.set_window(play_window);
}

}  // namespace kupra2
