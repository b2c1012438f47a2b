#include "play/scoreboard.h"

namespace kupra2 {

namespace {

// A gauge filled from its bottom edge up to 6 - lines / 2, with its ticks
// and frame over the fill.
void draw_gauge(Machine& pf, double x1, double x2, float lines, int colour) {
    pf.gfx.fill_box({x1, 6 - lines / 2.0}, {x2, 6}, colour);
    for (double y = 1.5; y <= 6; y += 0.5) pf.gfx.draw_line({x1, y}, {x2, y}, 1);
    pf.gfx.draw_box({x1, 1}, {x2, 6}, 6);
}

}  // namespace

void update_scoreboard(Game& g) {
    Machine& pf = g.pf;
    GameState& s = g.s;
    // 1. The board window.
    pf.gfx.set_window(-2, -1, 8, 6);
    // 2-3.
    s.player_score += s.player_turn_lines * s.player_turn_lines * 100;
    s.computer_score += s.computer_turn_lines * s.computer_turn_lines * 100;
    s.player_turn_lines = 0;
    s.computer_turn_lines = 0;
    // 4.
    pf.text.set_text_color(7);
    pf.text.move_text_cursor(3, 7);
    pf.text.print_number(s.player_score, 8);
    pf.text.move_text_cursor(3, 71);
    pf.text.print_number(s.computer_score, 8);
    // 5.
    if (s.player_lines > 10) s.player_lines = 10;
    if (s.computer_lines > 10) s.computer_lines = 10;
    // 6-7.
    draw_gauge(pf, -1.5, -0.5, s.player_lines, 14);
    draw_gauge(pf, 6.5, 7.5, s.computer_lines, 15);
    // 8. The play window again.
    pf.gfx.set_window(-2.02, -1.02, 7.98, 5.98);
}

}  // namespace kupra2
