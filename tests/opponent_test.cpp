// The computer opponent on real positions: pieces put on the playing
// screen, choose_computer_column called, ai_column checked. The random
// generator cannot be set, so a choice a pattern makes is checked on many
// calls over the same screen (the random column differs from call to call),
// and what the random draw decides is checked by how often each column
// comes out.
//
// Cells below are (column, row), both 1-6, row 1 at the top; a column
// number (what ai_column holds) is the column minus one.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "play/computer_opponent.h"
#include "position.h"

namespace kupra2 {
namespace {

// How often each column number comes out of `calls` choices on the same
// screen; element 6 counts anything that is not a whole number 0-5.
using Tally = std::array<long, 7>;

Tally tally(Position& p, long calls) {
    Tally n{};
    for (long k = 0; k < calls; ++k) {
        choose_computer_column(p.g);
        const float c = p.g.s.ai_column;
        const bool column = c >= 0 && c <= 5 && c == std::floor(c);
        ++n[column ? static_cast<int>(c) : 6];
    }
    return n;
}

std::string show(const Tally& n) {
    std::ostringstream s;
    for (int c = 0; c < 6; ++c) s << "column " << c << ": " << n[c] << "  ";
    s << "other: " << n[6];
    return s.str();
}

// The column a pattern chooses: the same on every call, whatever the
// random column was.
void expect_always(Position& p, int column) {
    constexpr long calls = 100;
    const Tally n = tally(p, calls);
    EXPECT_EQ(n[column], calls) << show(n);
}

// Each column's share of many calls against weights (summing to the
// denominator): a zero weight must never come out, the others must lie
// within five standard deviations of their expected counts.
void expect_shares(Position& p, const std::array<int, 6>& weights) {
    constexpr long calls = 14000;
    const Tally n = tally(p, calls);
    int total = 0;
    for (int w : weights) total += w;
    EXPECT_EQ(n[6], 0) << show(n);
    for (int c = 0; c < 6; ++c) {
        if (weights[c] == 0) {
            EXPECT_EQ(n[c], 0) << "column " << c << "\n" << show(n);
            continue;
        }
        const double share = double(weights[c]) / total;
        const double expected = calls * share;
        EXPECT_NEAR(double(n[c]), expected, 5 * std::sqrt(calls * share * (1 - share))) << "column " << c << "\n"
                                                                                        << show(n);
    }
}

// A position and each column's share of the choices.
struct Shares {
    const char* what;
    BoardText board;
    std::array<int, 6> weights;
};

void expect_shares_of(const std::vector<Shares>& cases) {
    for (const Shares& c : cases) {
        SCOPED_TRACE(c.what);
        Position p(c.board);
        expect_shares(p, c.weights);
    }
}

// The random column alone: 1/14 for the edge columns, 3/14 for the others.
constexpr std::array<int, 6> folded = {1, 3, 3, 3, 3, 1};

// A position, the line counts, and the column chosen.
struct Decided {
    const char* what;
    BoardText board;
    float player_lines = 0;
    float computer_lines = 0;
    int column = 0;
};

void expect_decided(const std::vector<Decided>& cases) {
    for (const Decided& d : cases) {
        SCOPED_TRACE(d.what);
        Position p(d.board);
        p.g.s.player_lines = d.player_lines;
        p.g.s.computer_lines = d.computer_lines;
        expect_always(p, d.column);
    }
}

TEST(ComputerOpponent, RandomColumnFavoursTheMiddleAndIsDrawnAgainWhenFull) {
    const std::vector<Shares> cases = {
        {"empty field", {}, folded},
        {"column 2 full", {"..K...", "..P...", "..K...", "..P...", "..K...", "..P..."}, {1, 3, 0, 3, 3, 1}},
        {"columns 0 and 5 full", {"K....P", "P....K", "K....P", "P....K", "K....P", "P....K"}, {0, 3, 3, 3, 3, 0}},
    };
    expect_shares_of(cases);
}

// Every block of tests, each on a position where only that test matches.
TEST(ComputerOpponent, EachTestTakesTheCellItLooksFor) {
    expect_decided({
        {"A: K P K, onto the middle P", {"KPKPP."}, 0, 0, 1},
        {"B1: K K and a gap on the right", {"KK...."}, 0, 0, 2},
        {"B2: K K and a gap on the left", {"....KK"}, 0, 0, 3},
        {"C1: K P K and a gap on the right", {".K....", "KPK..."}, 0, 0, 3},
        {"C2: K P K and a gap on the left", {"....P.", "...KPK"}, 0, 0, 2},
        {"D1: K P and a gap on the right", {"..KP.."}, 0, 0, 4},
        {"D2: P K and a gap on the left", {"...PK."}, 0, 0, 2},
        {"E: upper-left end of a falling diagonal three", {"PK....", "..K...", "...K.."}, 7, 0, 0},
        {"F: upper-right end of a rising diagonal three", {"....KP", "...K..", "..K..."}, 0, 7, 5},
        {"G: lower-right end of a falling pair", {".P....", "..P...", "......", "...K.."}, 0, 0, 3},
        {"H: lower-left end of a rising pair", {"....P.", "...P..", "......", "..K..."}, 0, 0, 2},
        {"I: the top of a column of three", {"..K...", "..K...", "..K..."}, 7, 7, 2},
        {"J1: right end of a row of three", {"PPP..."}, 0, 0, 3},
        {"J3: left end of a row of three (the right end is the rim)", {"...PPP"}, 0, 0, 2},
        {"J5: the gap in Q Q . Q", {"PP.P.."}, 0, 0, 2},
        {"J6: the gap in Q . Q Q", {"P.PP.."}, 0, 0, 1},
    });
}

TEST(ComputerOpponent, TheLastMatchingTestWins) {
    expect_decided({
        // A takes column 1, then C1 column 3.
        {"a later block beats an earlier one", {"KPK..."}, 0, 0, 3},
        // G (player's colour) takes column 2, then J1 in the same pass column 3.
        {"a later block of the same pass", {"P.....", ".P....", "......", "PPP..."}, 0, 0, 3},
        // D1 at (1, 6) takes column 2, D1 at (4, 4) column 5: x decides
        // before y.
        {"the larger x in a block, even higher up", {"...KP.", ".....K", "KP...."}, 0, 0, 5},
        // At x = 2, B2 in row 4 takes column 1, then B1 in row 6 column 3,
        // although B2 comes after B1 at one anchor.
        {"the larger y at the same x", {"..KK..", ".P....", ".KK..."}, 0, 0, 3},
        // The computer's own three (J1, B1) would take column 3; the
        // player's three is blocked at column 2.
        {"the player's colour has the last word", {"KKK...", "...PPP"}, 0, 0, 2},
        // The computer's three on the bottom row has open ends in columns 1
        // and 5; the player's pair on a diagonal ends in column 2.
        {"a player's diagonal pair beats the computer's open three", {"P.....", ".P....", "......", "..KKK."}, 0, 0, 2},
    });
}

TEST(ComputerOpponent, OfTwoOpenEndsOfARowOfThreeTheLeftOneIsTaken) {
    Position p;
    choose_computer_column(p.g);  // an empty field first: the choice reads the screen anew
    p.put_board({".PPP.."});
    const BoardText before = p.board();
    for (float lines : {0.0f, 7.0f}) {
        SCOPED_TRACE(lines);
        p.g.s.player_lines = lines;
        expect_always(p, 0);
    }
    EXPECT_EQ(p.board(), before);
    EXPECT_TRUE(p.host.sound_log.empty());
}

// E, F and I run only once a side has more than six lines; G and H at all
// times.
TEST(ComputerOpponent, UpperEndsOfThreesCountOnlyAfterSixLines) {
    struct Case {
        const char* what;
        BoardText board;
        float player_lines, computer_lines;
        std::optional<int> column;  // none: the random column decides
    };
    const BoardText e_computer = {"PK....", "..K...", "...K.."};
    const BoardText e_player = {"PP....", "..P...", "...P.."};
    const BoardText f_computer = {"....KP", "...K..", "..K..."};
    const BoardText i_computer = {"..K...", "..K...", "..K..."};
    const BoardText i_player = {"....P.", "....P.", "....P."};
    const BoardText lower_end = {".P....", "..P...", "...P..", "......", "....K."};
    const std::vector<Case> cases = {
        {"E computer, no lines", e_computer, 0, 0, std::nullopt},
        {"E computer, six each", e_computer, 6, 6, std::nullopt},
        {"E computer, player has seven", e_computer, 7, 0, 0},
        {"E computer, computer has seven", e_computer, 0, 7, 0},
        {"E player, six each", e_player, 6, 6, std::nullopt},
        {"E player, seven each", e_player, 7, 7, 0},
        {"F computer, player has six", f_computer, 6, 0, std::nullopt},
        {"F computer, computer has seven", f_computer, 0, 7, 5},
        {"I computer, computer has six", i_computer, 0, 6, std::nullopt},
        {"I computer, player has seven", i_computer, 7, 0, 2},
        {"I player, six each", i_player, 6, 6, std::nullopt},
        {"I player, computer has seven", i_player, 0, 7, 4},
        {"lower end of a diagonal three, no lines", lower_end, 0, 0, 4},
        {"lower end of a diagonal three, seven each", lower_end, 7, 7, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Position p(c.board);
        p.g.s.player_lines = c.player_lines;
        p.g.s.computer_lines = c.computer_lines;
        if (c.column)
            expect_always(p, *c.column);
        else
            expect_shares(p, folded);
    }
}

// A row of three whose end hangs over an empty cell keeps the computer off
// the column under that end: a choice of it is replaced by a uniform column
// 0-5 (drawn again while it is that column, never tested for being open),
// any other choice stays.
TEST(ComputerOpponent, AnEndOverAHoleRedrawsTheColumnUnderIt) {
    // The random column's share of the kept-off column, 3/14, spread evenly
    // over the other five: 1/14 + 3/70 = 8/70 and 3/14 + 3/70 = 18/70.
    const std::vector<Shares> cases = {
        {"J2: right end over a hole", {"PPP...", "......"}, {8, 18, 18, 0, 18, 8}},
        {"J2: the end cell itself filled", {"PPPK..", "......"}, {8, 18, 18, 0, 18, 8}},
        {"J4: left end over a hole", {"...PPP", "......"}, {8, 18, 0, 18, 18, 8}},
        {"J4: the end cell itself filled", {"..KPPP", "......"}, {8, 18, 0, 18, 18, 8}},
        // J1 and B1 choose column 3 for the computer's row; the player's row
        // above it then redraws.
        {"J2 redraws a pattern's choice", {"PPP...", "KKK..."}, {1, 1, 1, 0, 1, 1}},
        // Column 5 is full, so the random column is one of 0-4 (1/13,
        // 3/13); the redraw of column 3's 3/13 gives 3/65 to each of the
        // others, the full column 5 included.
        {"a redraw may name a full column",
         {".....K", ".....K", ".....K", ".....K", "PPP..K", ".....K"},
         {8, 18, 18, 0, 18, 3}},
    };
    expect_shares_of(cases);
}

// Tests reaching out of the field read the rim: filled, but never empty and
// never a piece. Row 7 is the floor under the bottom row.
TEST(ComputerOpponent, TheRimIsFilledButNeverEmptyNorAPiece) {
    expect_decided({
        // F at (2, 4) would take column 2 if column 0 held the third piece;
        // D2 at (1, 4) decides.
        {"F never finds its third piece in column 0", {".PK...", "P.....", "......"}, 7, 0, 0},
        // E at (1, 3) would want column 0 empty; D1 at (1, 4) decides.
        {"E never finds its end in column 0", {"P.....", "KP....", "..P...", "...K.."}, 7, 7, 2},
        // J1 at (4, 4) would want column 7 empty; J3 takes the left end.
        {"J1 never finds its end in column 7", {"...PPP", "..K...", "......"}, 0, 0, 2},
        {"the floor holds up G's end in the bottom row", {".P....", "..P...", "......"}, 0, 0, 3},
    });
}

}  // namespace
}  // namespace kupra2
