#include "game/main_loop.h"

#include "play/computer_opponent.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "play/line_scan.h"
#include "play/piece_drop.h"
#include "play/scoreboard.h"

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

void write_at(Machine& pf, int row, int col, const std::string& text) {
    pf.text.move_text_cursor(row, col);
    pf.text.print_text(text);
}

// Steps 5 and 6 of the turn resolution. True when the round is over.
bool result_test(Game& g) {
    Machine& pf = g.pf;
    pf.text.set_text_color(14);
    // The player's count first: a tie is the player's round.
    if (g.s.player_lines >= 10) {
        write_at(pf, 11, 33, you_win());
        return true;
    }
    if (g.s.computer_lines >= 10) {
        write_at(pf, 11, 33, you_lose());
        return true;
    }
    pf.play_tone(2000, 0.3);
    pf.play_tone(1500, 0.3);
    pf.play_tone(2000, 0.3);
    pf.text.set_text_color(2);
    draw_turn_indicator(g);
    return false;
}

// Steps 1 to 4 of the turn resolution, also when the column is full.
void drop_and_score(Game& g) {
    drop_piece(g);
    scan_lines(g);
    settle_columns(g);
    update_scoreboard(g);
}

}  // namespace

void draw_turn_indicator(Game& g) {
    Machine& pf = g.pf;
    if (as_int(g.s.turn_side) == 1) {
        write_at(pf, 6, 3, turn_mark());
        write_at(pf, 6, 66, two_blanks);
    } else if (as_int(g.s.turn_side) == 2) {
        write_at(pf, 6, 3, two_blanks);
        write_at(pf, 6, 66, turn_mark());
    }
}

void move_selector(Game& g) {
    Machine& pf = g.pf;
    pf.text.set_text_color(3);
    // The new marker is drawn before the old one is blanked.
    write_at(pf, 3, as_int(g.s.selector_pos) + 20, selector_mark());
    write_at(pf, 3, as_int(g.s.selector_prev) + 20, two_blanks);
    g.s.selector_prev = g.s.selector_pos;
}

Stage start_round(Game& g) {
    Machine& pf = g.pf;
    // 1. Both scores, in the text colour 7 every caller leaves.
    pf.text.move_text_cursor(3, 7);
    pf.text.print_number(g.s.player_score, 8);
    pf.text.move_text_cursor(3, 71);
    pf.text.print_number(g.s.computer_score, 8);
    // 2. The play window.
    pf.gfx.set_window(-2.02, -1.02, 7.98, 5.98);
    // 3. The selector.
    pf.text.set_text_color(3);
    write_at(pf, 3, as_int(g.s.selector_pos) + 20, selector_mark());
    // 4. The player always moves first in a round.
    g.s.turn_side = 1;
    // 5.
    pf.text.set_text_color(2);
    draw_turn_indicator(g);
    // 6.
    return Stage::play_loop;
}

bool resolve_turn(Game& g) {
    drop_and_score(g);
    return result_test(g);
}

void play_computer_drop(Game& g) {
    move_selector(g);
    drop_and_score(g);
    if (result_test(g)) return;  // the loop tail writes the result again and ends the round
    g.pf.text.set_text_color(3);
    write_at(g.pf, 3, as_int(g.s.selector_pos) + 20, selector_mark());
}

Stage play_loop(Game& g) {
    Machine& pf = g.pf;
    GameState& s = g.s;
    for (;;) {
        // 1. One random number a pass, drawn and thrown away: the computer's
        // choices depend on how long the player thinks.
        const std::string key = pf.poll_key();
        pf.random_unit();
        if (key == keys::right) {
            // 2.
            if (as_int(s.selector_pos) != 40) {
                s.selector_pos += 8;
                move_selector(g);
                pf.play_tone(500, 0.2);
                pf.play_tone(800, 0.2);
            }
        } else if (key == keys::left) {
            // 3.
            if (as_int(s.selector_pos) != 0) {
                s.selector_pos -= 8;
                move_selector(g);
                pf.play_tone(500, 0.2);
                pf.play_tone(800, 0.2);
            }
        } else if (key == keys::enter) {
            // 4.
            if (resolve_turn(g)) return Stage::finish_round;
        }
        // 5. Every pass, whatever the key.
        check_full_top_row(g);
        // 6. The computer's turn follows in the same pass.
        if (as_int(s.turn_side) == 2) {
            choose_computer_column(g);
            check_full_top_row(g);
            s.selector_pos = s.ai_column * 8;
            play_computer_drop(g);
        }
        // 7. The loop tail.
        pf.text.set_text_color(14);
        if (s.player_lines >= 10) {
            write_at(pf, 11, 33, you_win());
            return Stage::finish_round;
        }
        if (s.computer_lines >= 10) {
            write_at(pf, 11, 33, you_lose());
            return Stage::finish_round;
        }
    }
}

}  // namespace kupra2
