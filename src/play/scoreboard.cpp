#include "play/scoreboard.h"

#include "core/windows.h"
#include "scene/playing_screen.h"

namespace kupra2 {

namespace {

// A gauge filled from its bottom edge up to 6 - lines / 2, with its ticks
// and frame over the fill.
void draw_gauge(Machine& m, double x1, double x2, float lines, int colour) {
    m.gfx.fill_box({x1, 6 - lines / 2.0}, {x2, 6}, colour);
    for (double y = 1.5; y <= 6; y += 0.5) m.gfx.draw_line({x1, y}, {x2, y}, 1);
    m.gfx.draw_box({x1, 1}, {x2, 6}, 6);
}

}  // namespace

void update_scoreboard(Game& g) {
    Machine& m = g.machine;
    GameState& s = g.s;
    m.gfx.set_window(board_window);
    // The lines of this move earn (lines)² x 100, and the move's counts start
    // again from 0.
    s.player_score += s.player_turn_lines * s.player_turn_lines * 100;
    s.computer_score += s.computer_turn_lines * s.computer_turn_lines * 100;
    s.player_turn_lines = 0;
    s.computer_turn_lines = 0;
    m.text.set_text_color(7);
    write_scores(g);
    // A gauge shows ten lines at the most.
    if (s.player_lines > 10) s.player_lines = 10;
    if (s.computer_lines > 10) s.computer_lines = 10;
    draw_gauge(m, -1.5, -0.5, s.player_lines, 14);
    draw_gauge(m, 6.5, 7.5, s.computer_lines, 15);
    m.gfx.set_window(play_window);
}

}  // namespace kupra2
