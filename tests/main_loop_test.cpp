// The main loop and the turn resolution: the selector, the player's move,
// the computer's answer in the same pass, the result test and the quit key.
#include <gtest/gtest.h>

#include <sstream>

#include "core/board_text.h"
#include "game/driver.h"
#include "game/main_loop.h"
#include "game/start_up.h"
#include "headless_game.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/sjis.h"

namespace kupra2 {
namespace {

class MainLoopTest : public ::testing::Test, public HeadlessGame {
protected:
    void set_up(const std::vector<std::string>& board = {}) {
        g.s = GameState{};
        prepare_game_screen(g);
        start_round(g);
        put_board_text(g, board);
        host.sound_log.clear();
    }

    // Runs the main loop over the given keys; the run stops at the first
    // poll after them. Returns the stage the loop entered, if it left.
    std::optional<Stage> run(const std::vector<std::string>& keys) {
        for (const auto& k : keys) host.push_key(k);
        host.push_wait(100);  // time for the falls and a few idle passes
        host.stop_at_script_end = true;
        try {
            return play_loop(g);
        } catch (const HostStop&) {
            return std::nullopt;
        }
    }

    std::string cells(int row, int col, int n) const {
        std::string t;
        for (int c = col; c < col + n; ++c) {
            const TextCell& cell = pf.text.text_cell(row, c);
            if (cell.kind == TextCell::single)
                t += static_cast<char>(cell.code);
            else if (cell.kind == TextCell::left_half)
                t += utf8_from_sjis(std::string{char(cell.code >> 8), char(cell.code & 0xFF)});
            else if (cell.kind == TextCell::empty)
                t += '.';
        }
        return t;
    }
};

TEST_F(MainLoopTest, ARoundStartsWithThePlayerToMoveAndTheSelectorInColumnZero) {
    set_up();
    EXPECT_EQ(g.s.turn_side, Side::player);
    EXPECT_EQ(cells(3, 20, 2), "▼");
    EXPECT_EQ(pf.text.text_cell(3, 20).color, 3);
    EXPECT_EQ(cells(6, 3, 2), "●");
    EXPECT_EQ(cells(6, 66, 2), "  ");
    EXPECT_EQ(pf.text.text_cell(6, 3).color, 2);
    EXPECT_EQ(cells(3, 7, 8), "       0");
    EXPECT_EQ(cells(3, 71, 8), "       0");
}

TEST_F(MainLoopTest, ArrowsMoveTheSelectorWithTwoTonesAndStopAtTheEdges) {
    set_up();
    run({keys::left, keys::right, keys::right, keys::up, keys::escape, std::string("a")});
    EXPECT_EQ(g.s.selector_pos, 16);
    EXPECT_EQ(g.s.selector_prev, 16);
    EXPECT_EQ(cells(3, 36, 2), "▼");
    EXPECT_EQ(cells(3, 20, 2), "  ");
    EXPECT_EQ(cells(3, 28, 2), "  ");
    // Left at column 0 made no sound; each move two.
    EXPECT_EQ(host.sound_log,
              (std::vector<std::string>{"tone 500 0.2", "tone 800 0.2", "tone 500 0.2", "tone 800 0.2"}));
    host.sound_log.clear();
    run({keys::right, keys::right, keys::right, keys::right, keys::right});
    EXPECT_EQ(g.s.selector_pos, 40);
    EXPECT_EQ(host.sound_log.size(), 6u);  // the fifth press, at column 5, is silent
}

TEST_F(MainLoopTest, EnterDropsAndTheComputerAnswersInTheSamePass) {
    set_up();
    run({keys::enter});
    // The player's piece, then the computer's: two pieces on the field.
    int pieces = 0;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) pieces += pf.gfx.pixel_at({i + 0.5, j + 0.5}) != 2;
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(pf.gfx.pixel_at({0.5, 5.5}), 14);
    EXPECT_EQ(g.s.turn_side, Side::player);
    // Both resolutions end with the three tones; the selector stands over
    // the computer's column, the turn indicator on the player's side.
    const std::vector<std::string> tones = {"tone 2000 0.3", "tone 1500 0.3", "tone 2000 0.3"};
    std::vector<std::string> expected = tones;
    expected.insert(expected.end(), tones.begin(), tones.end());
    EXPECT_EQ(host.sound_log, expected);
    EXPECT_EQ(g.s.selector_pos, g.s.ai_column * 8);
    EXPECT_EQ(cells(3, as_int(g.s.selector_pos) + 20, 2), "▼");
    EXPECT_EQ(cells(6, 3, 2), "●");
}

TEST_F(MainLoopTest, EnterOnAFullColumnDropsNothingButStillScoresAndSounds) {
    // A hanging row of four K from an earlier settling is found by this
    // move's scan even though the drop is refused.
    set_up({"P.....", "KKKK..", "P.....", "K.....", "P.....", "K....."});
    ASSERT_TRUE(resolve_turn(g) == false);
    EXPECT_EQ(g.s.turn_side, Side::player);
    EXPECT_EQ(g.s.computer_lines, 1);
    EXPECT_EQ(g.s.computer_score, 100);
    // One beep for the line, one for the piece that settles into its gap.
    EXPECT_EQ(host.sound_log,
              (std::vector<std::string>{"beep", "beep", "tone 2000 0.3", "tone 1500 0.3", "tone 2000 0.3"}));
}

TEST_F(MainLoopTest, ThePlayersTenthLineWinsATie) {
    // The player's drop completes P P P P while a row of four K hangs above.
    set_up({"......", "......", "..KKKK", "......", "......", ".PPP.."});
    g.s.player_lines = 9;
    g.s.computer_lines = 9;
    g.s.selector_pos = 0;
    EXPECT_TRUE(resolve_turn(g));
    EXPECT_EQ(g.s.player_lines, 10);
    EXPECT_EQ(g.s.computer_lines, 10);
    EXPECT_EQ(cells(11, 33, 16), "ＹＯＵ　ＷＩＮ！");
    EXPECT_EQ(pf.text.text_cell(11, 33).color, 6);  // text colour 14 shows as 6
    // No tones once the round is over.
    EXPECT_EQ(std::count(host.sound_log.begin(), host.sound_log.end(), "tone 2000 0.3"), 0);
}

TEST_F(MainLoopTest, TheComputersTenthLineLosesTheRound) {
    set_up({"......", "......", "......", "......", "......", "KKK..."});
    g.s.computer_lines = 9;
    g.s.turn_side = Side::computer;
    play_computer_drop(g, 3);
    EXPECT_EQ(g.s.computer_lines, 10);
    // The selector was moved over the computer's column before its drop.
    EXPECT_EQ(g.s.selector_pos, 24);
    EXPECT_EQ(cells(3, 44, 2), "▼");
    EXPECT_EQ(cells(11, 33, 16), "ＹＯＵ　ＬＯＳＥ");
    // The loop tail takes the round to its results.
    host.push_wait(1);
    g.s.turn_side = Side::player;
    EXPECT_EQ(run({}), Stage::finish_round);
}

TEST_F(MainLoopTest, QuitDuringAFallShowsTheCreditsAndEndsWithStatusZero) {
    std::istringstream script("enter\nwait 3\nenter\nwait 5\nquit\nleft\n");
    HeadlessGame r(".", parse_key_script(script));
    r.host.stop_at_script_end = true;
    const RunEnd end = r.run();
    EXPECT_EQ(end.kind, RunEnd::credits);
    EXPECT_EQ(end.exit_status, 0);
    // The fall was abandoned: the screen holds only the credits.
    EXPECT_NE(r.output.str().find("ZIDAR！！"), std::string::npos);
    EXPECT_EQ(r.host.keys_left(), 1u);
    EXPECT_EQ(r.pf.gfx.page_pixel(r.pf.gfx.active_page(), 160, 300), 0);
}

TEST_F(MainLoopTest, TheRandomDrawDependsOnHowLongThePlayerThinks) {
    // One random number a pass: waiting a pass longer before the same move
    // can change the computer's answer, and the same timing repeats it.
    auto answer = [](long wait) {
        HeadlessGame r;
        prepare_game_screen(r.g);
        start_round(r.g);
        r.host.push_wait(wait);
        r.host.push_key(keys::enter);
        r.host.stop_at_script_end = true;
        try {
            play_loop(r.g);
        } catch (const HostStop&) {
        }
        return std::pair{as_int(r.g.s.ai_column), r.pf.random_unit()};
    };
    EXPECT_EQ(answer(5), answer(5));
    EXPECT_NE(answer(5).second, answer(6).second);
}

}  // namespace
}  // namespace kupra2
