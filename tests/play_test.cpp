// Moves on the screen itself: drops, falls, settling, the full top row,
// lines of four, points and the gauges, through the real routines on the
// headless host.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/board_grid.h"
#include "core/board_text.h"
#include "game/main_loop.h"
#include "game/start_up.h"
#include "headless_game.h"
#include "host/headless/headless_host.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "play/line_scan.h"
#include "play/piece_drop.h"
#include "play/scoreboard.h"

namespace kupra2 {
namespace {

// A host that can look at the screen when a sound starts.
class WatchingHost : public HeadlessHost {
public:
    std::function<void()> on_first_tone;
    void play_tone(int frequency, double ticks) override {
        if (on_first_tone) {
            on_first_tone();
            on_first_tone = nullptr;
        }
        HeadlessHost::play_tone(frequency, ticks);
    }
};

class PlayTest : public ::testing::Test, public BasicHeadlessGame<WatchingHost> {
protected:
    // The playing screen as a round starts, with the pieces of `board` (six
    // rows of six, row 1 first: '.' empty, 'P' player, 'K' computer) put in
    // their cells.
    void set_up(const std::vector<std::string>& board) {
        g.s = GameState{};
        prepare_game_screen(g);
        start_round(g);
        put_board_text(g, board);
        host.sound_log.clear();
        host.polls = 0;
    }

    // The board read back from the screen at the cells' middles.
    std::vector<std::string> board() const { return read_board_text(pf.gfx); }

    int count_sounds(const std::string& what) const {
        return static_cast<int>(std::count(host.sound_log.begin(), host.sound_log.end(), what));
    }

    void drop(int column, int side) {
        g.s.turn_side = static_cast<Side>(side);
        drop_piece(g, column);
    }
};

const std::vector<std::string> empty_board = {"......", "......", "......", "......", "......", "......"};

TEST_F(PlayTest, APieceFallsThroughTwentyOnePositionsAndRestsOnTheFloor) {
    set_up(empty_board);
    drop(2, 1);
    EXPECT_EQ(host.polls, 21);
    EXPECT_DOUBLE_EQ(host.paced_seconds, 21 * fall_step_seconds);
    EXPECT_EQ(board()[5], "..P...");
    EXPECT_EQ(g.s.turn_side, Side::computer);
    // The fall left no trail: the rest of the column is empty to the pixel.
    for (int y = 58; y < 57 + 5 * 57; ++y) EXPECT_EQ(pf.gfx.page_pixel(1, 285, y), 2) << y;
}

TEST_F(PlayTest, APieceRestsOnTheFirstOccupiedCell) {
    struct Case {
        std::vector<std::string> board;
        int column;
        int rest_row;  // 1-6
    };
    const std::vector<Case> cases = {
        {{"......", "......", "......", "......", "......", "K....."}, 0, 5},
        {{"......", "......", "......", "......", "......", "....P."}, 4, 5},
        {{"......", ".....P", ".....K", ".....P", ".....K", ".....P"}, 5, 1},
        // A piece hanging over a gap stops the fall: the test looks below
        // the piece, not at the floor.
        {{"......", "......", "...K..", "......", "......", "......"}, 3, 2},
    };
    for (const Case& c : cases) {
        set_up(c.board);
        drop(c.column, 2);
        std::vector<std::string> expected = c.board;
        expected[c.rest_row - 1][c.column] = 'K';
        EXPECT_EQ(board(), expected) << "column " << c.column;
        EXPECT_EQ(host.polls, 4 * (c.rest_row - 1) + 1);
        EXPECT_EQ(g.s.turn_side, Side::player);
    }
}

TEST_F(PlayTest, AFullColumnTakesNoPieceAndKeepsTheTurn) {
    const std::vector<std::string> full = {"P.....", "K.....", "P.....", "K.....", "P.....", "K....."};
    set_up(full);
    drop(0, 1);
    EXPECT_EQ(board(), full);
    EXPECT_EQ(g.s.turn_side, Side::player);
    EXPECT_EQ(host.polls, 0);
}

TEST_F(PlayTest, KeysPressedDuringAFallAreUsedUp) {
    set_up(empty_board);
    for (int i = 0; i < 30; ++i) host.push_key(keys::right);
    g.s.selector_pos = 8;
    drop(1, 1);
    EXPECT_EQ(host.keys_left(), 9u);
    // The keys do not move the selector.
    EXPECT_EQ(g.s.selector_pos, 8);
}

TEST_F(PlayTest, SettlingCompactsEveryColumnInOnePassInOrderWithABeepPerShift) {
    set_up({"P.....", "...K..", "K....K", "......", "......", "......"});
    settle_columns(g);
    EXPECT_EQ(board(), (std::vector<std::string>{"......", "......", "......", "......", "P.....", "K..K.K"}));
    // Column 1 (rows 1 and 3 to rows 5 and 6): four shifts; column 4: four;
    // column 6: three.
    EXPECT_EQ(count_sounds("beep"), 4 + 4 + 3);
    EXPECT_EQ(host.sound_log.size(), 11u);
}

TEST_F(PlayTest, SettlingNeverDragsTheNeighbouringColumn) {
    // A full column beside a settling one: its pixels must not move.
    set_up({"PK....", "KK....", ".P....", "KP....", "PK....", "KP...."});
    std::vector<std::uint8_t> before(pf.gfx.page_data(1), pf.gfx.page_data(1) + Display::width * Display::height);
    settle_columns(g);
    for (int y = 0; y < Display::height; ++y)
        for (int x = 192; x < Display::width; ++x)
            ASSERT_EQ(pf.gfx.page_pixel(1, x, y), before[y * Display::width + x]) << x << "," << y;
    EXPECT_EQ(board()[0], ".K....");
    EXPECT_EQ(board()[1], "PK....");
    // The column line beside it is untouched.
    for (int y = 57; y <= 399; ++y) ASSERT_EQ(pf.gfx.page_pixel(1, 128, y), 6) << y;
}

TEST_F(PlayTest, FiveFullTopCellsForceTheFreeColumnAlsoOnThePlayersTurn) {
    set_up({"PK.PKP", "KP.KPK", "PK.PKP", "KP.KPK", "PKPPKP", "KPKKPK"});
    g.s.turn_side = Side::player;
    g.s.ai_column = 5;
    check_full_top_row(g);
    EXPECT_EQ(g.s.ai_column, 2);
    EXPECT_TRUE(host.sound_log.empty());
}

TEST_F(PlayTest, AFullFieldThrowsAwayTheTwoBottomRowsWithTheSiren) {
    const std::vector<std::string> full = {"PKPKPK", "KPKPKP", "PPKKPP", "KKPPKK", "PKKPPK", "KPPKKP"};
    set_up(full);
    g.s.player_score = 300;
    g.s.player_lines = 3;
    g.s.ai_column = 4;
    std::vector<std::string> during;
    host.on_first_tone = [&] { during = board(); };
    check_full_top_row(g);
    // The overflow picture stands in rows 5 and 6 while the siren sounds.
    EXPECT_EQ(during[4], "??????");
    EXPECT_EQ(during[5], "??????");
    EXPECT_EQ(during[0], full[0]);
    // 20 times 13 pitches from 100 down to 40 Hz, each followed by one 10 Hz higher.
    std::vector<std::string> siren;
    for (int r = 0; r < 20; ++r)
        for (int f = 100; f >= 40; f -= 5) {
            siren.push_back("tone " + std::to_string(f) + " 0.1");
            siren.push_back("tone " + std::to_string(f + 10) + " 0.1");
        }
    ASSERT_GE(host.sound_log.size(), 520u);
    EXPECT_EQ(std::vector<std::string>(host.sound_log.begin(), host.sound_log.begin() + 520), siren);
    // Every column falls by two rows, two beeps each.
    EXPECT_EQ(count_sounds("beep"), 12);
    EXPECT_EQ(board(), (std::vector<std::string>{"......", "......", full[0], full[1], full[2], full[3]}));
    EXPECT_EQ(g.s.player_score, 300);
    EXPECT_EQ(g.s.player_lines, 3);
    EXPECT_EQ(g.s.ai_column, 4);
}

// --- lines of four ------------------------------------------------------------

struct LineCase {
    const char* what;
    std::vector<std::string> board;
    float player_lines, computer_lines;
    std::vector<std::string> after_scan;
    int beeps;
};

TEST_F(PlayTest, LinesAreFoundErasedAndCountedForTheirColour) {
    const std::vector<LineCase> cases = {
        {"horizontal",
         {"......", "......", "......", "......", "......", "PPPPK."},
         1,
         0,
         {"......", "......", "......", "......", "......", "....K."},
         1},
        {"vertical",
         {"......", "......", ".K....", ".K....", ".K....", ".KP..."},
         0,
         1,
         {"......", "......", "......", "......", "......", "..P..."},
         1},
        {"diagonal right and down",
         {"......", "......", "P.....", "KP....", "KKP...", "KKKP.."},
         1,
         0,
         {"......", "......", "......", "K.....", "KK....", "KKK..."},
         1},
        {"diagonal left and down",
         {"......", "......", ".....K", "....KP", "...KPP", "..KPPP"},
         0,
         1,
         {"......", "......", "......", ".....P", "....PP", "...PPP"},
         1},
        {"five in a row are two lines",
         {"......", "......", "......", "......", "......", "KKKKKP"},
         0,
         2,
         {"......", "......", "......", "......", "......", ".....P"},
         2},
        {"six in a row are three", {"......", "......", "......", "......", "......", "PPPPPP"}, 3, 0, empty_board, 3},
        {"a piece in a row and a column counts twice",
         {"......", "......", "P.....", "P.....", "P.....", "PPPPK."},
         2,
         0,
         {"......", "......", "......", "......", "......", "....K."},
         2},
        {"both colours in one scan",
         {"......", "......", "K.....", "K.....", "K.....", "KPPPPK"},
         1,
         1,
         {"......", "......", "......", "......", "......", ".....K"},
         2},
        {"three in a row is nothing",
         {"......", "......", "......", "......", "......", "PPP.PP"},
         0,
         0,
         {"......", "......", "......", "......", "......", "PPP.PP"},
         0},
        // A hanging line of pieces counts: the scan reads only the cells.
        {"a hanging line", {"......", "KKKK..", "......", "......", "......", "......"}, 0, 1, empty_board, 1},
    };
    for (const LineCase& c : cases) {
        set_up(c.board);
        scan_lines(g);
        EXPECT_EQ(board(), c.after_scan) << c.what;
        EXPECT_EQ(g.s.player_lines, c.player_lines) << c.what;
        EXPECT_EQ(g.s.computer_lines, c.computer_lines) << c.what;
        EXPECT_EQ(g.s.player_turn_lines, c.player_lines) << c.what;
        EXPECT_EQ(g.s.computer_turn_lines, c.computer_lines) << c.what;
        EXPECT_EQ(count_sounds("beep"), c.beeps) << c.what;
    }
}

TEST_F(PlayTest, EveryWindowInsideTheFieldIsTestedOnceForEachColour) {
    // A full field of one colour holds every window: 18 + 18 + 9 + 9.
    set_up({"PPPPPP", "PPPPPP", "PPPPPP", "PPPPPP", "PPPPPP", "PPPPPP"});
    scan_lines(g);
    EXPECT_EQ(g.s.player_lines, 54);
    EXPECT_EQ(g.s.computer_lines, 0);
    EXPECT_EQ(board(), empty_board);
}

TEST_F(PlayTest, ALineFormedBySettlingWaitsForTheNextMove) {
    // Erasing the bottom row lets the K pieces above it fall into a row of
    // four, which this move's scan never sees.
    set_up({"......", "......", "......", "......", ".KKK..", "PPPPK."});
    scan_lines(g);
    settle_columns(g);
    EXPECT_EQ(board()[5], ".KKKK.");
    EXPECT_EQ(g.s.computer_lines, 0);
    update_scoreboard(g);
    // The next move's scan finds it.
    scan_lines(g);
    EXPECT_EQ(g.s.computer_lines, 1);
    EXPECT_EQ(g.s.player_lines, 1);
    EXPECT_EQ(board()[5], "......");
}

// --- points and gauges ------------------------------------------------------------

TEST_F(PlayTest, PointsAreTheSquareOfTheLinesTimesAHundred) {
    struct Case {
        float turn_lines;
        float points;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 100}, Case{2, 400}, Case{3, 900}, Case{4, 1600}}) {
        set_up(empty_board);
        g.s.player_score = 1000;
        g.s.computer_score = 50;
        g.s.player_turn_lines = c.turn_lines;
        g.s.computer_turn_lines = c.turn_lines;
        update_scoreboard(g);
        EXPECT_EQ(g.s.player_score, 1000 + c.points);
        EXPECT_EQ(g.s.computer_score, 50 + c.points);
        EXPECT_EQ(g.s.player_turn_lines, 0);
        EXPECT_EQ(g.s.computer_turn_lines, 0);
    }
}

TEST_F(PlayTest, ScoresStandRightAlignedInTheirFields) {
    set_up(empty_board);
    g.s.computer_score = 12300;
    update_scoreboard(g);
    auto cells = [&](int row, int col, int n) {
        std::string t;
        for (int c = col; c < col + n; ++c) t += static_cast<char>(pf.text.text_cell(row, c).code);
        return t;
    };
    EXPECT_EQ(cells(3, 7, 8), "       0");
    EXPECT_EQ(cells(3, 71, 8), "   12300");
    EXPECT_EQ(pf.text.text_cell(3, 14).color, 7);
    // The play window is set again.
    EXPECT_EQ(pf.gfx.map_x(0), 129);
}

TEST_F(PlayTest, GaugesFillFromTheBottomAndLineCountsCapAtTen) {
    set_up(empty_board);
    g.s.player_lines = 2;
    g.s.computer_lines = 11;
    update_scoreboard(g);
    EXPECT_EQ(g.s.player_lines, 2);
    EXPECT_EQ(g.s.computer_lines, 10);
    auto px = [&](int x, int y) { return pf.gfx.page_pixel(1, x, y); };
    // Left gauge: two lines fill one unit, pixel rows 342-398 under the frame.
    EXPECT_EQ(px(64, 345), 14);
    EXPECT_EQ(px(64, 398), 14);
    EXPECT_NE(px(64, 338), 14);
    EXPECT_EQ(px(64, 371), 1);  // the tick at 5.5 lies over the fill
    EXPECT_EQ(px(32, 360), 6);  // and the frame
    EXPECT_EQ(px(64, 399), 6);
    // Right gauge: full.
    EXPECT_EQ(px(575, 116), 15);
    EXPECT_EQ(px(575, 398), 15);
    EXPECT_EQ(px(575, 114), 6);
    for (int y = 115; y < 399; ++y) {
        const int c = px(575, y);
        ASSERT_TRUE(c == 15 || c == 1) << y;
    }
}

TEST_F(PlayTest, WithNoLinesTheFillIsASingleRowUnderTheFrame) {
    set_up(empty_board);
    update_scoreboard(g);
    for (int y = 115; y < 399; ++y) EXPECT_NE(pf.gfx.page_pixel(1, 64, y), 14) << y;
}

}  // namespace
}  // namespace kupra2
