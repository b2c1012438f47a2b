// The text form of a field that the tools and tests put on the screen and
// read back.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/board_text.h"
#include "position.h"

namespace kupra2 {
namespace {

TEST(BoardText, ReadsSixRowsSkippingBlankLinesAndCarriageReturns) {
    std::istringstream in("......\r\n\n......\n..K...\n.PPPK.\r\nKKKPK.\nPKKPPK\n\n");
    EXPECT_EQ(parse_board_text(in), (BoardText{"......", "......", "..K...", ".PPPK.", "KKKPK.", "PKKPPK"}));
}

TEST(BoardText, MalformedTextsSayWhatIsWrong) {
    struct Case {
        std::string text;
        std::string message;
    };
    // A long or binary line is shown only in its start, with its bytes
    // readable.
    const std::string long_line = "......\n" + std::string(100000, 'P') + "\n";
    const std::string binary_line = std::string("\x01\xFF\x82\x60PK.\n", 8);
    const Case cases[] = {
        {long_line, "a board row is 6 of . P K, not \"" + std::string(40, 'P') + "...\""},
        {binary_line, "a board row is 6 of . P K, not \"\\x01\\xFF\\x82`PK.\""},
        {"......\n......\n......\n......\n......\n", "a board has 6 rows, this one 5"},
        {"......\n......\n......\n......\n......\n......\n......\n", "a board has 6 rows, this one more"},
        {"......\n.....\n", "a board row is 6 of . P K, not \".....\""},
        {"......\n..X...\n", "a board row is 6 of . P K, not \"..X...\""},
        {"", "a board has 6 rows, this one 0"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        try {
            parse_board_text(in);
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 80);
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

// What is put comes back; short texts are the bottom rows.
TEST(BoardText, PutBoardReadsBackTheSame) {
    Position p;
    const BoardText board{"P.....", "K....K", "KP..PK", "PKP.KP", "KKPKPP", "PPKKPK"};
    p.put_board(board);
    EXPECT_EQ(read_board_text(p.pf.gfx), board);
    p.put_board({"KK....", "PP...."});
    EXPECT_EQ(read_board_text(p.pf.gfx), (BoardText{"......", "......", "......", "......", "KK....", "PP...."}));
    EXPECT_THROW(p.put_board({"......", "...."}), std::invalid_argument);
    EXPECT_THROW(p.put_cell(7, 1, 'P'), std::invalid_argument);
    EXPECT_THROW(p.put_cell(1, 1, 'x'), std::invalid_argument);
}

// An empty cell is put as the blank cell picture, which is exactly what the
// round start drew there: an empty board changes no pixel of the page.
TEST(BoardText, AnEmptyBoardLeavesTheFreshFieldAsItWas) {
    Position p;
    const int page = p.pf.gfx.active_page();
    const std::vector<std::uint8_t> before(p.pf.gfx.page_data(page),
                                           p.pf.gfx.page_data(page) + Display::width * Display::height);
    p.put_board({});
    EXPECT_EQ(std::memcmp(before.data(), p.pf.gfx.page_data(page), before.size()), 0);
}

}  // namespace
}  // namespace kupra2
