#include "game/round_results.h"

#include "front/record_result.h"
#include "platform/sjis.h"
#include "scene/round_numerals.h"

namespace kupra2 {

namespace {

struct Texts {
    std::string all_clear = sjis("★★ ＡＬＬ　ＣＬＥＡＲ ★★");
    std::string round = sjis("ＲＯＵＮＤ   ");
    std::string clear = sjis("   ＣＬＥＡＲ");
    std::string no_round_clear = sjis("ＮＯ  ＲＯＵＮＤ  ＣＬＥＡＲ    ");
    std::string score = sjis("ｓｃｏｒｅ  ");
    std::string rounds = sjis("ｒｏｕｎｄ  ");
};

const Texts& texts() {
    static const Texts t;
    return t;
}

// Under the play window, the bottom row first.
void empty_the_field(Game& g) {
    for (int y = 5; y >= 0; --y)
        for (int x = 0; x <= 5; ++x) g.pf.gfx.put_block({double(x), double(y)}, g.s.pictures.blank_cell);
}

// In pixels: the tiled ground along the bottom under a bar of colour 2.
void draw_ground_strip(Game& g) {
    Machine& pf = g.pf;
    pf.gfx.draw_box({-1, 338}, {640, 400}, 4);
    pf.gfx.tile_fill({10, 340}, g.s.background_tile, 4);
    pf.gfx.fill_box({0, 335}, {638, 337}, 2);
    pf.gfx.draw_box({0, 334}, {639, 338}, 2);
}

// A gauge emptied: its interior tiled again, ticks and frame redrawn.
void empty_gauge(Game& g, double x1, double x2, Point seed) {
    Machine& pf = g.pf;
    pf.gfx.draw_box({x1, 1}, {x2, 6}, 6);
    pf.gfx.tile_fill(seed, g.s.background_tile, 6);
    for (double y = 1; y <= 6; y += 0.5) pf.gfx.draw_line({x1, y}, {x2, y}, 1);
    pf.gfx.draw_box({x1, 1}, {x2, 6}, 6);
}

void write_score_and_rounds(Game& g) {
    Machine& pf = g.pf;
    pf.text.move_text_cursor(8, 25);
    pf.text.print_text_inline(texts().score);
    pf.text.print_value(g.s.player_score);
    pf.text.move_text_cursor(10, 25);
    pf.text.print_text_inline(texts().rounds);
    pf.text.print_value(g.s.round_no);
}

Stage all_clear(Game& g) {
    Machine& pf = g.pf;
    // 1-3.
    pf.play_music("T250O4cccgggo5co4geo5c");
    pf.clear_screen(Machine::Clear::text_only);
    pf.gfx.set_window(0, 0, 600, 400);
    // 4. The blue wipe: every fifth line in five passes. The window rounds
    // world y = 1 to pixel row 1, so the passes start one line higher, at
    // y = 0 to 4, for the five of them to cover the top row too.
    for (int p = 1; p <= 5; ++p)
        for (int y = p - 1; y <= 400 + p - 1; y += 5) {
            pf.gfx.draw_line({0, double(y)}, {600, double(y)}, 9);
            pf.pace(wipe_line_seconds);
        }
    // 5-6.
    pf.gfx.reset_window();
    pf.gfx.reset_palette();
    pf.gfx.set_palette(9, 0x007);
    draw_ground_strip(g);
    // 7.
    pf.text.set_text_color(6);
    pf.text.move_text_cursor(5, 26);
    pf.text.print_text(texts().all_clear);
    write_score_and_rounds(g);
    // 8-9.
    record_result(g);
    return Stage::start_game;
}

Stage round_cleared(Game& g) {
    Machine& pf = g.pf;
    // 1-4.
    pf.play_music("T250O4CO3GECEGO4CEGO5C");
    wait_for_key(g);
    pf.clear_screen(Machine::Clear::text_only);
    empty_the_field(g);
    // 5-8. Both gauges empty, under the board window.
    pf.gfx.set_window(-2, -1, 8, 6);
    empty_gauge(g, -1.5, -0.5, {-1, 2});
    empty_gauge(g, 6.5, 7.5, {7, 2});
    pf.gfx.set_window(-2.02, -1.02, 7.98, 5.98);
    // 9-10. The next round's title, one column left of the first round's.
    g.s.round_no += 1;
    pf.text.set_text_color(7);
    pf.text.move_text_cursor(1, 30);
    pf.text.print_text(g.s.round_word + round_numeral(g.s, g.s.round_no));
    // 11-12.
    g.s.player_lines = 0;
    g.s.computer_lines = 0;
    return Stage::start_round;
}

Stage game_lost(Game& g) {
    Machine& pf = g.pf;
    // 1-4.
    pf.play_music("T250O3CO2CCCC");
    wait_for_key(g);
    pf.clear_screen(Machine::Clear::text_only);
    empty_the_field(g);
    // 5-7.
    pf.gfx.reset_window();
    pf.gfx.reset_palette();
    pf.gfx.set_palette(9, 0x007);
    pf.gfx.fill_box({0, 0}, {650, 337}, 9);
    draw_ground_strip(g);
    // 8. The last round cleared, or none.
    pf.text.set_text_color(6);
    if (g.s.round_no > 1) {
        pf.text.move_text_cursor(5, 26);
        pf.text.print_text_inline(texts().round);
        pf.text.print_text_inline(round_numeral(g.s, g.s.round_no - 1));
        pf.text.print_text(texts().clear);
    } else {
        pf.text.move_text_cursor(5, 24);
        pf.text.print_text(texts().no_round_clear);
    }
    // 9-10.
    g.s.round_no -= 1;
    write_score_and_rounds(g);
    // 11-12.
    record_result(g);
    return Stage::start_game;
}

}  // namespace

void wait_for_key(Game& g) {
    for (int i = 0; i < 200; ++i) g.pf.poll_key();
    while (g.pf.poll_key().empty()) {
    }
}

Stage finish_round(Game& g) {
    const GameState& s = g.s;
    if (as_int(s.round_no) == 10 && s.player_lines >= 10) return all_clear(g);
    if (s.player_lines >= 10) return round_cleared(g);
    if (s.computer_lines >= 10) return game_lost(g);
    return Stage::start_game;
}

}  // namespace kupra2
