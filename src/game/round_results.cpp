#include "game/round_results.h"

#include "core/key_waits.h"
#include "core/windows.h"
#include "front/record_result.h"
#include "platform/sjis.h"
#include "scene/playing_screen.h"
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

// Where the results screen's texts stand.
constexpr TextPlace headline_place{5, 26};  // "ALL CLEAR" and "ROUND n CLEAR"
constexpr TextPlace no_round_place{5, 24};  // "NO ROUND CLEAR" is wider
constexpr TextPlace score_line_place{8, 25};
constexpr TextPlace rounds_line_place{10, 25};
// A later round's title stands one column left of the first round's.
constexpr TextPlace next_round_title_place{round_title_place.row, round_title_place.col - 1};

// Under the play window, the bottom row first.
void empty_the_field(Game& g) {
    for (int y = field_size - 1; y >= 0; --y)
        for (int x = 0; x < field_size; ++x) g.machine.gfx.put_block({double(x), double(y)}, g.s.pictures.blank_cell);
}

// The results screen draws in pixels, in the default colours but for a
// dark blue sky (colour 9).
void set_results_colours(Game& g) {
    g.machine.gfx.reset_window();
    g.machine.gfx.reset_palette();
    g.machine.gfx.set_palette(9, 0x007);
}

void write_score_and_rounds(Game& g) {
    TextLayer& text = g.machine.text;
    text.move_text_cursor(score_line_place.row, score_line_place.col);
    text.print_text_inline(texts().score);
    text.print_value(g.s.player_score);
    text.move_text_cursor(rounds_line_place.row, rounds_line_place.col);
    text.print_text_inline(texts().rounds);
    text.print_value(g.s.round_no);
}

// The tenth round won: a fanfare, the blue wipe over the field, then the
// results and the BEST PLAYERS table.
Stage all_clear(Game& g) {
    Machine& m = g.machine;
    m.play_music("T250O4cccgggo5co4geo5c");
    m.clear_screen(Machine::Clear::text_only);
    m.gfx.set_window(wipe_window);
    // The blue wipe: every fifth line in five passes. The window rounds
    // world y = 1 to pixel row 1, so the passes start one line higher, at
    // y = 0 to 4, for the five of them to cover the top row too.
    for (int p = 1; p <= 5; ++p)
        for (int y = p - 1; y <= 400 + p - 1; y += 5) {
            m.gfx.draw_line({0, double(y)}, {600, double(y)}, 9);
            m.pace(wipe_line_seconds);
        }
    set_results_colours(g);
    draw_ground_strip(g);
    m.text.set_text_color(6);
    m.text.move_text_cursor(headline_place.row, headline_place.col);
    m.text.print_text(texts().all_clear);
    write_score_and_rounds(g);
    // The result goes into the table, and a new game begins.
    record_result(g);
    return Stage::start_game;
}

// Rounds 1-9 won: a fanfare, a key, the field and the gauges emptied, and
// the next round's title.
Stage round_cleared(Game& g) {
    Machine& m = g.machine;
    m.play_music("T250O4CO3GECEGO4CEGO5C");
    wait_for_key(g);
    m.clear_screen(Machine::Clear::text_only);
    empty_the_field(g);
    // Both gauges are emptied under the board window.
    m.gfx.set_window(board_window);
    empty_gauge(g, player_gauge);
    empty_gauge(g, computer_gauge);
    m.gfx.set_window(play_window);
    g.s.round_no += 1;
    m.text.set_text_color(7);
    m.text.move_text_cursor(next_round_title_place.row, next_round_title_place.col);
    m.text.print_text(g.s.round_word + round_numeral(g.s, g.s.round_no));
    // The scores stay; the line counts start again.
    g.s.player_lines = 0;
    g.s.computer_lines = 0;
    return Stage::start_round;
}

// A lost round: a falling tune, a key, then the results and the table.
Stage game_lost(Game& g) {
    Machine& m = g.machine;
    m.play_music("T250O3CO2CCCC");
    wait_for_key(g);
    m.clear_screen(Machine::Clear::text_only);
    empty_the_field(g);
    set_results_colours(g);
    m.gfx.fill_box({0, 0}, {650, 337}, 9);
    draw_ground_strip(g);
    // The last round cleared, or none.
    m.text.set_text_color(6);
    if (g.s.round_no > 1) {
        m.text.move_text_cursor(headline_place.row, headline_place.col);
        m.text.print_text_inline(texts().round);
        m.text.print_text_inline(round_numeral(g.s, g.s.round_no - 1));
        m.text.print_text(texts().clear);
    } else {
        m.text.move_text_cursor(no_round_place.row, no_round_place.col);
        m.text.print_text(texts().no_round_clear);
    }
    // The lost round does not count as cleared.
    g.s.round_no -= 1;
    write_score_and_rounds(g);
    // The result goes into the table, and a new game begins.
    record_result(g);
    return Stage::start_game;
}

}  // namespace

Stage finish_round(Game& g) {
    const GameState& s = g.s;
    if (as_int(s.round_no) == rounds_per_game && s.player_lines >= lines_to_win) return all_clear(g);
    if (s.player_lines >= lines_to_win) return round_cleared(g);
    if (s.computer_lines >= lines_to_win) return game_lost(g);
    return Stage::start_game;
}

}  // namespace kupra2
