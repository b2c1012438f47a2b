#include "game/main_loop.h"

#include "core/board_text.h"
#include "core/windows.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "play/computer_opponent.h"
#include "play/line_scan.h"
#include "play/piece_drop.h"
#include "play/scoreboard.h"
#include "scene/playing_screen.h"

namespace kupra2 {

namespace {

const std::string& selector_mark() {
    static const std::string s = sjis("▼");
    return s;
}
const std::string& turn_mark() {
    static const std::string s = sjis("●");
    return s;
}
const std::string& you_win() {
    static const std::string s = sjis("ＹＯＵ　ＷＩＮ！");
    return s;
}
const std::string& you_lose() {
    static const std::string s = sjis("ＹＯＵ　ＬＯＳＥ");
    return s;
}
const std::string two_blanks = "  ";

int selector_col(float pos) { return as_int(pos) + selector_first_col; }
// The column under the selector.
int selected_column(const GameState& s) { return as_int(s.selector_pos) / 8; }

// The two tones after a move that did not end the round, a click up.
void play_move_tones(Machine& m) {
    m.play_tone(500, 0.2);
    m.play_tone(800, 0.2);
}

// The result test of the turn resolution: the round ends when a side has
// ten lines. Otherwise three tones and the turn indicator follow.
bool result_test(Game& g) {
    if (write_round_result(g)) return true;
    g.machine.play_tone(2000, 0.3);
    g.machine.play_tone(1500, 0.3);
    g.machine.play_tone(2000, 0.3);
    g.machine.text.set_text_color(2);
    draw_turn_indicator(g);
    return false;
}

// The turn resolution up to the result test, also when the column is full:
// the drop, the lines it made, the pieces above them settling, the scores.
void drop_and_score(Game& g, int column) {
    g.machine.piece_dropped(g.s.turn_side == Side::player, column);
    drop_piece(g, column);
    scan_lines(g);
    settle_columns(g);
    update_scoreboard(g);
}

}  // namespace

RoundCheck round_check(Game& g) {
    RoundCheck c;
    c.round = as_int(g.s.round_no);
    c.score = g.s.player_score;
    c.player_lines = as_int(g.s.player_lines);
    c.computer_lines = as_int(g.s.computer_lines);
    for (const std::string& row : read_board_text(g.machine.gfx)) c.field += (c.field.empty() ? "" : "/") + row;
    return c;
}

bool write_round_result(Game& g) {
    TextLayer& text = g.machine.text;
    text.set_text_color(14);
    // The player's count first: a tie is the player's round.
    if (g.s.player_lines >= lines_to_win) {
        text.write_at(round_result_place.row, round_result_place.col, you_win());
        return true;
    }
    if (g.s.computer_lines >= lines_to_win) {
        text.write_at(round_result_place.row, round_result_place.col, you_lose());
        return true;
    }
    return false;
}

void draw_turn_indicator(Game& g) {
    TextLayer& text = g.machine.text;
    if (g.s.turn_side == Side::player) {
        text.write_at(player_turn_place.row, player_turn_place.col, turn_mark());
        text.write_at(computer_turn_place.row, computer_turn_place.col, two_blanks);
    } else if (g.s.turn_side == Side::computer) {
        text.write_at(player_turn_place.row, player_turn_place.col, two_blanks);
        text.write_at(computer_turn_place.row, computer_turn_place.col, turn_mark());
    }
}

void move_selector(Game& g) {
    TextLayer& text = g.machine.text;
    text.set_text_color(3);
    // The new marker is drawn before the old one is blanked.
    text.write_at(selector_row, selector_col(g.s.selector_pos), selector_mark());
    text.write_at(selector_row, selector_col(g.s.selector_prev), two_blanks);
    g.s.selector_prev = g.s.selector_pos;
}

Stage start_round(Game& g) {
    Machine& m = g.machine;
    // Both scores, in the text colour 7 every caller leaves.
    write_scores(g);
    m.gfx.set_window(play_window);
    m.text.set_text_color(3);
    m.text.write_at(selector_row, selector_col(g.s.selector_pos), selector_mark());
    // The player always moves first in a round.
    g.s.turn_side = Side::player;
    m.text.set_text_color(2);
    draw_turn_indicator(g);
    return Stage::play_loop;
}

bool resolve_turn(Game& g) {
    drop_and_score(g, selected_column(g.s));
    return result_test(g);
}

void play_computer_drop(Game& g, int column) {
    // The selector shows the computer's column, and stays there for the
    // player's next move.
    g.s.selector_pos = static_cast<float>(column * 8);
    move_selector(g);
    drop_and_score(g, column);
    if (result_test(g)) return;  // the loop tail writes the result again and ends the round
    g.machine.text.set_text_color(3);
    g.machine.text.write_at(selector_row, selector_col(g.s.selector_pos), selector_mark());
}

Stage play_loop(Game& g) {
    Machine& m = g.machine;
    GameState& s = g.s;
    for (;;) {
        // One key poll and one random number a pass, drawn and thrown away:
        // the computer's choices depend on how long the player thinks.
        const std::string key = m.poll_key();
        m.random_unit();
        if (key == keys::right) {
            if (as_int(s.selector_pos) != 40) {
                s.selector_pos += 8;
                move_selector(g);
                play_move_tones(m);
            }
        } else if (key == keys::left) {
            if (as_int(s.selector_pos) != 0) {
                s.selector_pos -= 8;
                move_selector(g);
                play_move_tones(m);
            }
        } else if (key == keys::enter) {
            // The player's drop into the selected column.
            if (resolve_turn(g)) return Stage::finish_round;
        }
        // Every pass, whatever the key: a full top row throws away the two
        // bottom rows.
        check_full_top_row(g);
        // The computer's turn follows in the same pass.
        if (s.turn_side == Side::computer) {
            choose_computer_column(g);
            check_full_top_row(g);
            play_computer_drop(g, as_int(s.ai_column));
        }
        // The loop's tail ends the round once a side has ten lines.
        if (write_round_result(g)) return Stage::finish_round;
    }
}

}  // namespace kupra2
