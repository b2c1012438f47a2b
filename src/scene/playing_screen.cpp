#include "scene/playing_screen.h"

#include <numbers>

namespace kupra2 {

const std::string background_tile_pattern = std::string(
    "\x00\x00\x08\x08"
    "\x00\x00\x14\x14"
    "\x00\x00\xE3\xE3"
    "\x00\x00\xFC\xFC"
    "\x00\x00\x27\x27"
    "\x00\x00\xDA\xDA",
    24);

void write_scores(Game& g) {
    TextLayer& text = g.machine.text;
    text.move_text_cursor(player_score_place.row, player_score_place.col);
    text.print_number(g.s.player_score, score_width);
    text.move_text_cursor(computer_score_place.row, computer_score_place.col);
    text.print_number(g.s.computer_score, score_width);
}

void draw_gauge_marks(Display& gfx, const LineGauge& gauge) {
    for (double y = 1; y <= 6; y += 0.5) gfx.draw_line({gauge.x1, y}, {gauge.x2, y}, 1);
    gfx.draw_box({gauge.x1, 1}, {gauge.x2, 6}, 6);
}

void fill_gauge(Display& gfx, const LineGauge& gauge, float lines) {
    gfx.fill_box({gauge.x1, 6 - lines / 2.0}, {gauge.x2, 6}, gauge.colour);
    draw_gauge_marks(gfx, gauge);
}

void empty_gauge(Game& g, const LineGauge& gauge) {
    Display& gfx = g.machine.gfx;
    // The frame bounds the tiling; the marks are drawn again over the tiles.
    gfx.draw_box({gauge.x1, 1}, {gauge.x2, 6}, 6);
    gfx.tile_fill(gauge.inside, g.s.background_tile, 6);
    draw_gauge_marks(gfx, gauge);
}

void draw_ground_strip(Game& g) {
    Display& gfx = g.machine.gfx;
    gfx.draw_box({-1, 338}, {640, 400}, 4);
    gfx.tile_fill({10, 340}, g.s.background_tile, 4);
    gfx.fill_box({0, 335}, {638, 337}, 2);
    gfx.draw_box({0, 334}, {639, 338}, 2);
}

void draw_playing_screen(Game& g) {
    Machine& m = g.machine;
    constexpr double two_pi = 2 * std::numbers::pi;
    // The tile is kept where the later tile fills read it.
    g.s.background_tile = background_tile_pattern;
    // The whole page is tiled out of sight, then shown at once.
    m.gfx.select_pages(1, 0);
    m.gfx.tile_fill({3, 3}, g.s.background_tile, 5);
    m.gfx.select_pages(1, 1);
    // The empty field.
    m.gfx.fill_box({0, 0}, {field_size, field_size}, empty_cell);
    // Column lines and the field's frame.
    for (int x = 0; x <= field_size; ++x) m.gfx.draw_line({double(x), 0}, {double(x), field_size}, 6);
    m.gfx.draw_box({0, 0}, {field_size, field_size}, 6);
    // Both line gauges, empty: eleven ticks and the frame.
    draw_gauge_marks(m.gfx, player_gauge);
    draw_gauge_marks(m.gfx, computer_gauge);
    // The left side label, Y O U, from ellipses of aspect 2.
    m.gfx.draw_circle({-1, 0.5}, 0.3, 3, std::nullopt, std::nullopt, 2);  // O
    m.gfx.draw_circle({-0.65, 0.5}, 0.3, 3, 3.14, two_pi, 2);             // U
    m.gfx.draw_line({-0.8, 0.5}, {-0.8, 0.2}, 3);
    m.gfx.draw_line({-0.52, 0.5}, {-0.52, 0.2}, 3);
    m.gfx.draw_circle({-1.35, 0.25}, 0.3, 3, 3.14, two_pi, 2);  // Y
    m.gfx.draw_line({-1.35, 0.6}, {-1.35, 0.85}, 3);
    // The scores and the round title are written in white.
    m.text.set_text_color(7);
    // The left score frame.
    m.gfx.draw_box({-1.7, -0.47}, {-0.2, -0.1}, 6);
    // The right side label, C O M.
    m.gfx.draw_circle({7, 0.5}, 0.3, 5, std::nullopt, std::nullopt, 2);  // O
    m.gfx.draw_circle({6.65, 0.5}, 0.3, 5, 0.523, 5.75, 2);              // C
    m.gfx.draw_circle({7.275, 0.35}, 0.15, 5, 0.0, 3.14, 2);             // M
    m.gfx.draw_circle({7.425, 0.35}, 0.15, 5, 0.0, 3.14, 2);
    m.gfx.draw_line({7.2, 0.85}, {7.2, 0.35}, 5);
    m.gfx.draw_line({7.5, 0.85}, {7.5, 0.35}, 5);
    // The right score frame.
    m.gfx.draw_box({6.3, -0.47}, {7.8, -0.1}, 6);
    // The game starts in round 1, whose title stands above the field.
    g.s.round_no = 1;
    m.text.move_text_cursor(round_title_place.row, round_title_place.col);
    m.text.print_text(g.s.round_word + g.s.round_numerals[1]);
}

}  // namespace kupra2
