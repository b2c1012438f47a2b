// The title screen and its menu on the headless host: the picture and its
// logo, the blips and the fanfare, the credit, the menu's keys and colours,
// and the scores item reading the file afresh each time.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "front/title_menu.h"
#include "game_dir.h"
#include "host/headless/headless_host.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/sjis.h"

namespace kupra2 {
namespace {

// The headless host with a look at the game before every poll.
class WatchedHost : public HeadlessHost {
public:
    std::function<void()> before_poll;
    std::string poll_key() override {
        if (before_poll) before_poll();
        return HeadlessHost::poll_key();
    }
};

// A game in a directory of its own, removed afterwards.
class TitleTest : public ::testing::Test, public BasicGameDir<WatchedHost> {
protected:
    TitleTest() {
        // A menu that never gets the key it waits for ends the test instead
        // of hanging it.
        host.max_polls = 20000;
    }

    int px(int x, int y) const { return pf.gfx.page_pixel(pf.gfx.active_page(), x, y); }

    std::string text_line(int row) const { return text_layer_lines(pf.text)[row - 1]; }
};

// The tile of the ground strip at pixel (x, y), anchored to the page.
int tile_colour(int x, int y) {
    static const int rows[6] = {0x08, 0x14, 0xE3, 0xFC, 0x27, 0xDA};
    return (rows[y % 6] >> (7 - x % 8)) & 1 ? 12 : 0;
}

struct LetterCell {
    char letter;
    int x1, x2, y1, y2;
    int colour;
};

const LetterCell letter_cells[] = {
    {'K', 97, 149, 93, 147, 6},   {'U', 165, 215, 93, 147, 3},  {'P', 234, 283, 93, 147, 2},
    {'R', 301, 345, 93, 147, 5},  {'A', 356, 416, 93, 147, 4},  {'W', 119, 169, 155, 207, 4},
    {'O', 184, 234, 155, 207, 5}, {'R', 252, 298, 155, 207, 6}, {'L', 319, 369, 155, 207, 2},
    {'D', 385, 430, 155, 207, 3},
};

// The numeral II's box.
constexpr int two_x1 = 450, two_x2 = 504, two_y1 = 155, two_y2 = 205;

TEST_F(TitleTest, SkyGroundAndHorizonCoverThePageAndTheGroundIsTiledToBothEdges) {
    draw_title_screen(g);
    // The tile the later tiled areas take from the state.
    EXPECT_EQ(g.s.background_tile, std::string("\0\0\x08\x08\0\0\x14\x14\0\0\xE3\xE3"
                                               "\0\0\xFC\xFC\0\0\x27\x27\0\0\xDA\xDA",
                                               24));
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            const int c = px(x, y);
            if (y >= 339) {
                ASSERT_EQ(c, tile_colour(x, y)) << x << "," << y;
            } else if (y >= 334) {
                ASSERT_EQ(c, 2) << x << "," << y;
            } else if (y < 93 || y > 207 || x < 97 || x > two_x2) {
                ASSERT_EQ(c, 9) << x << "," << y;
            }
        }
}

// Each letter's fill reaches every pixel its outline encloses, and no fill
// leaks out of its cell: above the horizon, outside the letter cells and
// the numeral, there is only sky.
TEST_F(TitleTest, EveryLetterIsFilledWholeInsideItsOutlineAndNothingLeaks) {
    draw_title_screen(g);
    std::vector<char> in_letter(640 * 400, 0);
    for (const LetterCell& cell : letter_cells) {
        SCOPED_TRACE(std::string(1, cell.letter) + " at x " + std::to_string(cell.x1));
        // The pixels of the cell (and a margin of one) that the outside
        // reaches without crossing the outline.
        const int x1 = cell.x1 - 1, x2 = cell.x2 + 1, y1 = cell.y1 - 1, y2 = cell.y2 + 1;
        const int w = x2 - x1 + 1;
        std::vector<char> outside((y2 - y1 + 1) * w, 0);
        std::vector<std::pair<int, int>> stack;
        for (int x = x1; x <= x2; ++x) stack.insert(stack.end(), {{x, y1}, {x, y2}});
        for (int y = y1; y <= y2; ++y) stack.insert(stack.end(), {{x1, y}, {x2, y}});
        while (!stack.empty()) {
            auto [x, y] = stack.back();
            stack.pop_back();
            if (x < x1 || x > x2 || y < y1 || y > y2) continue;
            char& seen = outside[(y - y1) * w + (x - x1)];
            if (seen || px(x, y) == 7) continue;
            seen = 1;
            stack.insert(stack.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
        }
        int enclosed = 0, filled = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                const int c = px(x, y);
                in_letter[y * 640 + x] = 1;
                if (outside[(y - y1) * w + (x - x1)]) {
                    ASSERT_EQ(c, 9) << "outside the outline at " << x << "," << y;
                } else if (c != 7) {
                    ++enclosed;
                    if (c == cell.colour) ++filled;
                }
            }
        EXPECT_EQ(filled, enclosed);
        EXPECT_GT(filled, 1300);  // a whole letter, not a pocket of one
        EXPECT_LT(filled, 2500);
    }
    for (int y = 0; y < 334; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool in_two = x >= two_x1 && x <= two_x2 && y >= two_y1 && y <= two_y2;
            if (!in_letter[y * 640 + x] && !in_two) {
                ASSERT_EQ(px(x, y), 9) << x << "," << y;
            }
        }
}

TEST_F(TitleTest, NumeralTwoIsTwoSolidBarsWithSkyBetweenThem) {
    draw_title_screen(g);
    for (int y = 156; y <= 204; ++y) {
        for (int x = 462; x <= 474; ++x) ASSERT_EQ(px(x, y), 6) << x << "," << y;
        for (int x = 475; x <= 483; ++x) ASSERT_EQ(px(x, y), 9) << x << "," << y;
        for (int x = 484; x <= 495; ++x) ASSERT_EQ(px(x, y), 6) << x << "," << y;
    }
}

TEST_F(TitleTest, TenBlipsThenTheFanfare) {
    draw_title_screen(g);
    const std::vector<std::string>& log = host.sound_log;
    ASSERT_EQ(log.size(), 21u);
    for (int blip = 0; blip < 10; ++blip) {
        int f1 = 0, f2 = 0;
        ASSERT_EQ(std::sscanf(log[2 * blip].c_str(), "tone %d 1", &f1), 1) << log[2 * blip];
        ASSERT_EQ(std::sscanf(log[2 * blip + 1].c_str(), "tone %d 1", &f2), 1) << log[2 * blip + 1];
        EXPECT_GE(f1, 500);
        EXPECT_LT(f1, 1500);
        EXPECT_EQ(f2, f1 + 1000);
    }
    EXPECT_EQ(log[20], "music O3T255CEGO4CEGO5C");
}

TEST_F(TitleTest, CreditStandsInTheTopRightCornerAndIsTheOnlyText) {
    pf.text.move_text_cursor(20, 5);
    pf.text.print_text("left over");
    g.s.menu_choice = 3;
    draw_title_screen(g);
    EXPECT_EQ(text_line(1), std::string(70, ' ') + "BY ZENTO!!");
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(text_line(row), std::string(80, ' ')) << row;
    EXPECT_EQ(pf.text.text_cell(1, 71).color, 6);
    EXPECT_EQ(g.s.menu_choice, 1);
}

TEST_F(TitleTest, MenuItemsAreTenColumnsWideFromColumnThirtyTwo) {
    host.push_wait(1);
    host.max_polls = 1;
    EXPECT_THROW(run_title_menu(g), HostStop);
    EXPECT_EQ(text_line(16), std::string(31, ' ') + "ξταγτ" + std::string(39, ' '));
    EXPECT_EQ(text_line(17), std::string(31, ' ') + "ξсσγε" + std::string(39, ' '));
    EXPECT_EQ(text_line(18), std::string(31, ' ') + "  εηδ  " + std::string(39, ' '));
    // The end item's blanks are written, not left empty.
    for (int col : {32, 33, 40, 41}) EXPECT_EQ(pf.text.text_cell(18, col).kind, TextCell::single) << col;
    for (int row : {16, 17, 18}) {
        EXPECT_EQ(pf.text.text_cell(row, 31).kind, TextCell::empty);
        EXPECT_EQ(pf.text.text_cell(row, 42).kind, TextCell::empty);
    }
}

// After each pass: the highlighted item and the three items' colours as
// they show on the text layer.
struct Pass {
    std::string key;
    int choice;
    int start, score, end;
};

struct MenuCase {
    const char* name;
    std::vector<Pass> passes;
};

class MenuKeys : public TitleTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuKeys, MoveTheHighlightAndStepItsColour) {
    const std::vector<Pass>& passes = GetParam().passes;
    std::vector<Pass> seen;
    host.before_poll = [&] {
        if (host.polls == 0) return;  // the title is drawn, no pass run yet
        seen.push_back({{},
                        as_int(g.s.menu_choice),
                        pf.text.text_cell(16, 34).color,
                        pf.text.text_cell(17, 34).color,
                        pf.text.text_cell(18, 34).color});
    };
    for (const Pass& p : passes) host.push_key(p.key);
    host.max_polls = static_cast<long>(passes.size());
    EXPECT_THROW(run_title_menu(g), HostStop);
    ASSERT_EQ(seen.size(), passes.size());
    for (std::size_t i = 0; i < passes.size(); ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1) + " " + keys::describe(passes[i].key));
        EXPECT_EQ(seen[i].choice, passes[i].choice);
        EXPECT_EQ(seen[i].start, passes[i].start);
        EXPECT_EQ(seen[i].score, passes[i].score);
        EXPECT_EQ(seen[i].end, passes[i].end);
    }
}

const std::string none;

INSTANTIATE_TEST_SUITE_P(
    Title, MenuKeys,
    ::testing::Values(
        // From the reset state the start item's first colour is 1; it goes
        // through all eight colours, 0 included, while the others stay white.
        MenuCase{"NoKeyCyclesTheStartItem",
                 {{none, 1, 1, 7, 7},
                  {none, 1, 2, 7, 7},
                  {none, 1, 3, 7, 7},
                  {none, 1, 4, 7, 7},
                  {none, 1, 5, 7, 7},
                  {none, 1, 6, 7, 7},
                  {none, 1, 7, 7, 7},
                  {none, 1, 0, 7, 7},
                  {none, 1, 1, 7, 7}}},
        // A newly highlighted item was held at 7, so it starts at 0.
        MenuCase{"UpFromStartWrapsToEnd",
                 {{none, 1, 1, 7, 7}, {keys::up, 3, 7, 7, 0}, {none, 3, 7, 7, 1}, {none, 3, 7, 7, 2}}},
        MenuCase{"DownFromEndWrapsToStart",
                 {{none, 1, 1, 7, 7}, {keys::up, 3, 7, 7, 0}, {keys::down, 1, 0, 7, 7}, {none, 1, 1, 7, 7}}},
        MenuCase{"DownThreeTimesComesRound",
                 {{none, 1, 1, 7, 7}, {keys::down, 2, 7, 0, 7}, {keys::down, 3, 7, 7, 0}, {keys::down, 1, 0, 7, 7}}},
        MenuCase{"UpThreeTimesComesRound",
                 {{none, 1, 1, 7, 7}, {keys::up, 3, 7, 7, 0}, {keys::up, 2, 7, 0, 7}, {keys::up, 1, 0, 7, 7}}},
        // The other items start from the reset colour 0 until the first
        // pass has set them to 7.
        MenuCase{"KeyOnTheFirstPassStartsTheItemFromTheReset", {{keys::down, 2, 7, 1, 7}, {none, 2, 7, 2, 7}}},
        MenuCase{"OtherKeysChangeNothing",
                 {{keys::left, 1, 1, 7, 7},
                  {keys::right, 1, 2, 7, 7},
                  {keys::escape, 1, 3, 7, 7},
                  {"a", 1, 4, 7, 7},
                  {" ", 1, 5, 7, 7}}}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

// The item colours belong to the game state and are not reset by a drawing
// of the title: a title after the scores screen goes on from them.
TEST_F(TitleTest, ItemColoursCarryOverFromTheStateTheTitleFinds) {
    g.s.start_item_color = 5;
    g.s.score_item_color = 2;
    host.push_wait(1);
    host.max_polls = 1;
    EXPECT_THROW(run_title_menu(g), HostStop);
    EXPECT_EQ(pf.text.text_cell(16, 32).color, 6);
    EXPECT_EQ(pf.text.text_cell(17, 32).color, 7);
}

struct EnterCase {
    const char* name;
    std::vector<std::string> keys;
    TitleChoice choice;
};

class MenuEnter : public TitleTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(MenuEnter, LeavesThroughTheHighlightedItem) {
    for (const std::string& k : GetParam().keys) host.push_key(k);
    EXPECT_EQ(run_title_menu(g), GetParam().choice);
    EXPECT_EQ(host.keys_left(), 0u);
    // Start and end leave at once: the title was drawn once.
    EXPECT_EQ(host.sound_log.size(), 21u);
}

INSTANTIATE_TEST_SUITE_P(
    Title, MenuEnter,
    ::testing::Values(EnterCase{"EnterAtOnceStarts", {keys::enter}, TitleChoice::start},
                      EnterCase{"UpThenEnterEnds", {keys::up, keys::enter}, TitleChoice::end},
                      EnterCase{"DownDownEnterEnds", {keys::down, keys::down, keys::enter}, TitleChoice::end},
                      EnterCase{"RoundToStartThenEnter", {keys::up, none, keys::down, keys::enter}, TitleChoice::start},
                      EnterCase{"WaitingThenEnterStarts", {none, none, none, keys::enter}, TitleChoice::start}),
    [](const ::testing::TestParamInfo<EnterCase>& info) { return std::string(info.param.name); });

// On a host that waits, a pass without a key rests long enough for the
// colour steps to be seen; a pass with a key goes straight on, so keys
// typed in a burst are not held back.
TEST_F(TitleTest, OnlyPassesWithoutAKeyRest) {
    host.push_wait(15);
    host.max_polls = 15;
    EXPECT_THROW(run_title_menu(g), HostStop);
    const double rest = host.paced_seconds / 15;
    EXPECT_GE(rest, 1.0 / 30);
    EXPECT_LE(rest, 1.0 / 8);

    WatchedHost keyed;
    Platform kpf{keyed, dir};
    Game kg{kpf};
    for (int i = 0; i < 16; ++i) keyed.push_key(i % 2 ? keys::up : keys::down);
    keyed.push_key(keys::enter);
    EXPECT_EQ(run_title_menu(kg), TitleChoice::start);
    EXPECT_EQ(keyed.paced_seconds, 0);
}

// Ten records in the file's form, entry 1 with the given name and score.
std::string table_file(const std::string& first_name, int first_score) {
    std::string bytes = std::to_string(first_score) + ",3,\"" + sjis(first_name) + "\",\"1993-06-20\"\r\n";
    for (int k = 2; k <= 10; ++k)
        bytes += std::to_string(1100 - 100 * k) + "," + std::to_string(10 - k) + ",\"" + sjis("ＡＢＣ") +
                 "\",\"1993-06-" + std::to_string(10 + k) + "\"\r\n";
    return bytes;
}

// The scores item reads the file every time it is chosen: a table written
// after the first look shows on the second. The table stands over the sky
// with the logo covered, and dismissing it brings the whole title back with
// the start item highlighted.
TEST_F(TitleTest, ScoresItemReadsTheFileAfreshEachTime) {
    const std::filesystem::path file = dir / "KUPRA_2.DAT";
    std::ofstream(file, std::ios::binary) << table_file("ＫＩＴＡ", 4321);

    struct Showing {
        std::string first_row;
        int logo_pixels = 0;
        int horizon = 0;
    };
    std::vector<Showing> showings;
    bool was_showing = false;
    host.before_poll = [&] {
        const bool showing = text_line(4).find("ＢＥＳＴ　ＰＬＡＹＥＲＳ") != std::string::npos;
        if (showing && !was_showing) {
            Showing s;
            s.first_row = text_line(9);
            for (int y = 0; y <= 300; ++y)
                for (int x = 0; x < 640; ++x) s.logo_pixels += px(x, y) != 9;
            s.horizon = px(5, 336);
            showings.push_back(s);
            // The last game saved a new table.
            if (showings.size() == 1) std::ofstream(file, std::ios::binary) << table_file("ＭＩＮＡＭＩ", 8765);
        }
        was_showing = showing;
    };
    // The table throws away 200 polls before it takes its key.
    for (int visit = 0; visit < 2; ++visit) {
        host.push_key(keys::down);
        host.push_key(keys::enter);
        host.push_wait(300);
        host.push_key(keys::enter);
    }
    host.push_key(keys::enter);

    EXPECT_EQ(run_title_menu(g), TitleChoice::start);
    ASSERT_EQ(showings.size(), 2u);
    EXPECT_NE(showings[0].first_row.find("ＫＩＴＡ"), std::string::npos) << showings[0].first_row;
    EXPECT_NE(showings[0].first_row.find("4321"), std::string::npos) << showings[0].first_row;
    EXPECT_NE(showings[1].first_row.find("ＭＩＮＡＭＩ"), std::string::npos) << showings[1].first_row;
    EXPECT_NE(showings[1].first_row.find("8765"), std::string::npos) << showings[1].first_row;
    for (const Showing& s : showings) {
        EXPECT_EQ(s.logo_pixels, 0);
        EXPECT_EQ(s.horizon, 2);
    }
    // Three titles, each with its ten blips and its fanfare.
    EXPECT_EQ(host.sound_log.size(), 3 * 21u);
    EXPECT_EQ(std::count(host.sound_log.begin(), host.sound_log.end(), "music O3T255CEGO4CEGO5C"), 3);
    EXPECT_EQ(text_line(1), std::string(70, ' ') + "BY ZENTO!!");
    EXPECT_EQ(host.keys_left(), 0u);
}

}  // namespace
}  // namespace kupra2
