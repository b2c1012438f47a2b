// The end of a game: placing the result, name entry and the BEST PLAYERS
// table, through the real routines on the headless host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "failing_file_calls.h"
#include "front/best_players.h"
#include "front/high_scores.h"
#include "front/name_entry.h"
#include "front/record_result.h"
#include "game_dir.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "scene/round_numerals.h"
#include "text_rows.h"

namespace kupra2 {
namespace {

using Keys = std::vector<std::string>;

// Builds the sound log one Enter leaves: 21 entries, from "tone 100 0.1" up to "tone 500 0.1" in
// steps of 20. The loop includes 500 itself.
std::vector<std::string> sweep() {
    std::vector<std::string> tones;
    for (int f = 100; f <= 500; f += 20) tones.push_back("tone " + std::to_string(f) + " 0.1");
    return tones;
}

// A game directory with the round numerals filled and a fixed date.
struct Screen : GameDir {
    // Every Screen starts with the numerals set, because the table's last column is read back from
    // what is drawn, and with a fixed date, so that the date saved with a result can be compared
    // exactly.
    Screen() {
        set_round_numerals(g);
        host.date = "2024-05-06";
    }

    // Row r of the text layer in UTF-8, without its trailing blanks.
    std::string row(int r) const {
        // Rows count from 1, as on the screen, while the vector of lines counts from 0. Trailing
        // blanks are cut, so a row holding only space cells reads as "".
        std::string line = text_layer_lines(pf.text)[r - 1];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }
    int colour(int r, int c) const { return pf.text.text_cell(r, c).color; }
    // Takes the coordinates the drawing code uses and maps them through the window now set, so the
    // same x and y can mean another pixel once the window changes. Reads the active page.
    int pixel(double x, double y) const {
        return pf.gfx.page_pixel(pf.gfx.active_page(), pf.gfx.map_x(x), pf.gfx.map_y(y));
    }

    // Keys for name entry or the table, after the 200 polls each throws away.
    void press(const Keys& ks) {
        // Queues 200 polls without a key, then the keys. Each call serves one screen: a test that
        // goes through name entry and then the table calls it twice, and the second batch waits in
        // the queue behind the first.
        host.push_wait(200);
        for (const std::string& k : ks) host.push_key(k);
    }
};

// Key lists and sound logs joined.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    // The left list comes in by value, so a named list such as to_delete can be used in several
    // sums and stays unchanged.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Keys repeat(const std::string& key, int n) { return Keys(n, key); }

// --- name entry --------------------------------------------------------------

TEST(NameEntry, EnterTakesTheMarkedLetterOntoTheNameField) {
    // Enter takes "Ａ", two steps right reach "Ｃ", Enter takes that and Escape ends the entry.
    // Letters are two columns wide, so the lower marker goes from column 12 to 16, and the name
    // field, which starts at 32, has its next free cell at 36.
    Screen r;
    r.press({keys::enter, keys::right, keys::right, keys::enter, keys::escape});
    // The place counts from 1, so 4 fills high_scores[3].
    enter_name(r.g, 4);
    EXPECT_EQ(r.g.s.high_scores[3].name, sjis("ＡＣ"));
    EXPECT_EQ(r.row(18), layout({{12, "ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ←→"}}));
    EXPECT_EQ(r.colour(18, 12), 7);
    EXPECT_EQ(r.row(14), layout({{32, "ＡＣ"}}));
    // Taken on the first pass, before any refresh: still the letter row's colour.
    EXPECT_EQ(r.colour(14, 32), 7);
    // The second letter is taken after the name field has been refreshed, so it has the field's
    // colour 6 and not the 7 of the letter row.
    EXPECT_EQ(r.colour(14, 34), 6);
    EXPECT_EQ(r.row(15), layout({{36, "▲"}}));
    EXPECT_EQ(r.row(19), layout({{16, "△"}}));
    EXPECT_EQ(r.colour(19, 16), 6);
    EXPECT_EQ(r.g.s.name_col, 36);
    // The underline of the name field, under the text-cell window.
    EXPECT_EQ(r.pixel(31, 14), 7);
    EXPECT_EQ(r.pixel(45.5, 14), 7);
    // One unit above the line is still background, which pins the underline to y 14.
    EXPECT_EQ(r.pixel(31, 13), 0);
}

// The row has 28 items of two columns: 26 letters from column 12 to 62, the delete item at 64 and
// the space item at 66. So 27 steps right from "Ａ" give 12 + 54 = 66, and the 28th wraps to 12.
TEST(NameEntry, MarkerWrapsAtBothEndsOfTheRow) {
    struct Case {
        const char* what;
        Keys moves;
        int marker_col;
        std::string name;  // Enter on the marked item
    };
    const Case cases[] = {
        {"left from A marks the space item", {keys::left}, 66, "  "},
        {"right from there marks A again", {keys::left, keys::right}, 12, sjis("Ａ")},
        {"right along the row reaches the space item", repeat(keys::right, 27), 66, "  "},
        {"right past the space item marks A", repeat(keys::right, 28), 12, sjis("Ａ")},
        {"left twice from A marks the delete item", {keys::left, keys::left}, 64, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen r;
        // The first 200 polls are thrown away. The other five are idle passes of the entry loop
        // itself, unlike press(), which hands over the first key at once.
        r.host.push_wait(205);  // the markers are drawn before the first move
        for (const auto& k : c.moves + Keys{keys::enter, keys::escape}) r.host.push_key(k);
        enter_name(r.g, 1);
        // Compares the whole row, so a marker left behind at an earlier column would fail the test
        // as well.
        EXPECT_EQ(r.row(19), layout({{c.marker_col, "△"}}));
        EXPECT_EQ(r.g.s.high_scores[0].name, c.name);
    }
}

// A cell is two bytes and two columns, whether it holds a letter or a space. In the second case
// two space cells bring the column to 36, and one delete brings it back to 34 with two blanks left
// in the name. On an empty name delete must stop at column 32.
TEST(NameEntry, DeleteTakesOffOneCellOfEitherKind) {
    struct Case {
        const char* what;
        Keys presses;
        std::string name;
        int name_col;
    };
    const Keys to_delete = {keys::left, keys::left};  // from A, past the space item
    const Case cases[] = {
        {"a letter", Keys{keys::enter} + to_delete + Keys{keys::enter}, "", 32},
        {"a space cell", Keys{keys::left, keys::enter, keys::enter, keys::left, keys::enter}, "  ", 34},
        {"nothing, on an empty name", to_delete + Keys{keys::enter, keys::enter}, "", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen r;
        r.press(c.presses + Keys{keys::escape});
        enter_name(r.g, 1);
        EXPECT_EQ(r.g.s.high_scores[0].name, c.name);
        EXPECT_EQ(r.g.s.name_col, c.name_col);
        // Holds in all three cases: a deleted letter must be wiped from the screen, and the space
        // cell that remains is cut off by row().
        EXPECT_EQ(r.row(14), "");
        EXPECT_EQ(r.row(15), layout({{c.name_col, "▲"}}));
    }
}

// Seven cells of two bytes make 14 bytes and move the column from 32 to 46. No Escape is queued,
// since the seventh cell must end the entry by itself. The extra Enter has to be still in the
// queue afterwards.
TEST(NameEntry, SeventhCellEndsTheEntry) {
    struct Case {
        const char* what;
        Keys presses;
        std::string name;
    };
    const Case cases[] = {
        {"seven letters", repeat(keys::enter, 7), sjis("ＡＡＡＡＡＡＡ")},
        {"a space cell after six letters", repeat(keys::enter, 6) + Keys{keys::left, keys::enter},
         sjis("ＡＡＡＡＡＡ") + "  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen r;
        r.press(c.presses + Keys{keys::enter});
        enter_name(r.g, 1);
        EXPECT_EQ(r.g.s.high_scores[0].name, c.name);
        EXPECT_EQ(r.g.s.high_scores[0].name.size(), 14u);
        EXPECT_EQ(r.g.s.name_col, 46);
        EXPECT_EQ(r.host.keys_left(), 1u) << "no eighth cell is taken";
        // The markers stay where the last refresh left them.
        EXPECT_EQ(r.row(15), layout({{44, "▲"}}));
    }
}

TEST(NameEntry, EscapeAtOnceLeavesTheNameEmpty) {
    Screen r;
    // An old name in the slot shows that the entry starts by clearing it: Escape leaves "" and not
    // the earlier text.
    r.g.s.high_scores[1].name = sjis("ＯＬＤ");
    r.press({keys::escape});
    enter_name(r.g, 2);
    EXPECT_EQ(r.g.s.high_scores[1].name, "");
    EXPECT_TRUE(r.host.sound_log.empty());
    EXPECT_EQ(r.row(14), "");
}

TEST(NameEntry, KeysTypedBeforeItStartsAreThrownAway) {
    struct Case {
        int enters_waiting;
        std::string name;
    };
    // The boundary of the flush: with 200 Enters waiting all are lost and Escape comes first,
    // while the 201st is read as a real key and takes "Ａ".
    for (const Case& c : {Case{200, ""}, Case{201, sjis("Ａ")}}) {
        SCOPED_TRACE(c.enters_waiting);
        Screen r;
        for (int i = 0; i < c.enters_waiting; ++i) r.host.push_key(keys::enter);
        r.host.push_key(keys::escape);
        enter_name(r.g, 1);
        EXPECT_EQ(r.g.s.high_scores[0].name, c.name);
    }
}

TEST(NameEntry, EveryEnterPlaysTheSweepAndEveryArrowATone) {
    Screen r;
    // A letter, to the delete item, delete it, delete on the empty name.
    r.press({keys::enter, keys::left, keys::left, keys::enter, keys::enter, keys::escape});
    enter_name(r.g, 1);
    const std::vector<std::string> arrow = {"tone 2000 0.3"};
    // Three Enters give three sweeps, even the last one, which finds nothing to delete. The two
    // arrows give one tone each, and Escape adds nothing. The order of the log is compared too.
    EXPECT_EQ(r.host.sound_log, sweep() + arrow + arrow + sweep() + sweep());
    EXPECT_EQ(r.g.s.high_scores[0].name, "");
}

// --- the BEST PLAYERS screen ---------------------------------------------------

// The shipped table with an empty name in entry 2 and a name ending in a
// space cell in entry 3.
std::array<HighScoreEntry, 10> screen_table() {
    // Starts from the shipped table, so the other eight entries keep their shipped names. An empty
    // name must leave its columns blank without shifting the score and numeral.
    auto t = shipped_high_scores();
    t[1].name = "";
    t[2].name = sjis("ＴＡ") + "  ";
    return t;
}

TEST(BestPlayers, WritesEachFieldAtItsColumnAndLightsOnlyTheHighlightedRow) {
    const std::string rows[10] = {
        layout({{10, " 1"}, {15, "1993-11-23"}, {30, "ＨＩＲＯＳＨＩ"}, {50, "  13600"}, {63, "Ⅹ"}}),
        layout({{10, " 2"}, {15, "1993-11-03"}, {50, "  11200"}, {63, "Ⅸ"}}),
        layout({{10, " 3"}, {15, "1993-10-10"}, {30, "ＴＡ"}, {50, "   9400"}, {63, "Ⅷ"}}),
        layout({{10, " 4"}, {15, "1993-09-15"}, {30, "ＳＡＴＯＫＯ"}, {50, "   7800"}, {63, "Ⅶ"}}),
        layout({{10, " 5"}, {15, "1993-08-21"}, {30, "ＫＥＮＪＩ"}, {50, "   6300"}, {63, "Ⅴ"}}),
        layout({{10, " 6"}, {15, "1993-07-07"}, {30, "ＹＵＭＩ"}, {50, "   4900"}, {63, "Ⅳ"}}),
        layout({{10, " 7"}, {15, "1993-06-12"}, {30, "ＧＯＲＯ"}, {50, "   3700"}, {63, "Ⅲ"}}),
        layout({{10, " 8"}, {15, "1993-05-05"}, {30, "ＡＫＥＭＩ"}, {50, "   2500"}, {63, "Ⅱ"}}),
        layout({{10, " 9"}, {15, "1993-04-29"}, {30, "ＮＯＢＵ"}, {50, "   1400"}, {63, "Ⅰ"}}),
        layout({{10, "10"}, {15, "1993-04-01"}, {30, "ＥＩＫＯ"}, {50, "    600"}, {63, "‥"}}),
    };
    // Column ranges and their colours when not highlighted.
    struct Field {
        int first, last, colour;
    };
    // The widths are the limits of each field: a name has 14 columns for seven full-width letters,
    // a score 7 and a numeral 2. The gaps between the ranges must stay unwritten.
    const Field fields[] = {{10, 11, 3}, {15, 24, 7}, {30, 43, 3}, {50, 56, 6}, {63, 64, 6}};

    for (int highlight : {no_highlight, 3, 10}) {
        SCOPED_TRACE("highlight " + std::to_string(highlight));
        Screen r;
        r.g.s.high_scores = screen_table();
        // Text from an earlier screen, put on row 22. The check of the other rows below finds it
        // if the table does not clear the text layer first.
        r.pf.text.move_text_cursor(22, 5);
        r.pf.text.print_text("left over");
        r.press({"x"});
        show_best_players(r.g, highlight);

        // The heading is printed from column 17 with two leading blanks, so its first star is at
        // column 19, where the colour is read.
        EXPECT_EQ(r.row(4), layout({{17, "  ★★★ ＢＥＳＴ　ＰＬＡＹＥＲＳ ★★★"}}));
        EXPECT_EQ(r.colour(4, 19), 6);
        EXPECT_EQ(r.row(7), layout({{20, "date"}, {35, "name"}, {49, "score"}, {62, "round"}}));
        EXPECT_EQ(r.colour(7, 20), 7);
        for (int k = 1; k <= 10; ++k) {
            SCOPED_TRACE("entry " + std::to_string(k));
            EXPECT_EQ(r.row(k + 8), rows[k - 1]);
            for (int col = 1; col <= TextLayer::columns; ++col) {
                if (r.pf.text.text_cell(k + 8, col).kind == TextCell::empty) continue;
                const Field* f = nullptr;
                for (const Field& x : fields)
                    if (col >= x.first && col <= x.last) f = &x;
                // Asserts instead of expecting, because the next line reads through f and a null
                // pointer would end the whole test run.
                ASSERT_NE(f, nullptr) << "a cell written outside the columns at " << col;
                // Highlighting replaces the colour of every field in the row by 2. Rows that are
                // not highlighted keep the colour of each field.
                EXPECT_EQ(r.colour(k + 8, col), k == highlight ? 2 : f->colour) << "column " << col;
            }
        }
        // These are all the rows of the screen but the heading on 4, the column titles on 7 and
        // the entries on 9 to 18.
        for (int other : {1, 2, 3, 5, 6, 8, 19, 20, 21, 22, 23, 24, 25}) EXPECT_EQ(r.row(other), "") << other;
    }
}

TEST(BestPlayers, OddEntriesStayInsideTheirColumns) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::string date = "2000-01-01";
    struct Case {
        const char* what;
        HighScoreEntry entry;
        const char *name, *score, *numeral;  // as shown
    };
    // A name is cut at 14 bytes. Thirteen single-byte letters plus "Ｚ" make 15, so "Ｚ" would be
    // split and is left out whole. Bytes that form no character show as "?", among them a lead
    // byte with nothing after it. Scores are held to seven columns, from -999999 to 9999999, and a
    // round without a numeral shows "？". The date is cut to its ten characters.
    const Case cases[] = {
        {"round 11", {100, 11, "A", date}, "A", "    100", "？"},
        {"round -1", {100, -1, "A", date}, "A", "    100", "？"},
        {"round far out", {100, 1e30f, "A", date}, "A", "    100", "？"},
        {"round not a number", {100, nan, "A", date}, "A", "    100", "？"},
        {"eight letters", {100, 1, sjis("ＡＢＣＤＥＦＧＨ"), date}, "ＡＢＣＤＥＦＧ", "    100", "Ⅰ"},
        {"a letter across the last cell",
         {100, 1, "abcdefghijklm" + sjis("Ｚ"), date},
         "abcdefghijklm",
         "    100",
         "Ⅰ"},
        {"bytes that are no character", {100, 1, std::string("A\x01\xFF") + "B\x82", date}, "A??B?", "    100", "Ⅰ"},
        {"a long date", {100, 1, "A", date + "T12:00"}, "A", "    100", "Ⅰ"},
        {"eight digits", {12345678, 1, "A", date}, "A", "9999999", "Ⅰ"},
        {"seven digits", {9999999, 1, "A", date}, "A", "9999999", "Ⅰ"},
        {"an infinite score", {inf, 1, "A", date}, "A", "9999999", "Ⅰ"},
        {"a wide negative score", {-1234567, 1, "A", date}, "A", "-999999", "Ⅰ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen r;
        r.g.s.high_scores = shipped_high_scores();
        r.g.s.high_scores[0] = c.entry;
        r.press({"x"});
        show_best_players(r.g, 1);
        EXPECT_EQ(r.row(9), layout({{10, " 1"}, {15, date.c_str()}, {30, c.name}, {50, c.score}, {63, c.numeral}}));
        // The entry below must come out untouched, which shows that nothing from the odd row ran
        // over into the next one.
        EXPECT_EQ(r.row(10),
                  layout({{10, " 2"}, {15, "1993-11-03"}, {30, "ＭＩＤＯＲＩ"}, {50, "  11200"}, {63, "Ⅸ"}}));
    }
}

TEST(BestPlayers, ThrowsAwayTwoHundredPollsThenAnyKeyEndsTheWait) {
    for (const std::string& key : {keys::enter, keys::escape, keys::left, std::string("a")}) {
        SCOPED_TRACE(keys::describe(key));
        Screen r;
        r.g.s.high_scores = shipped_high_scores();
        for (int i = 0; i < 200; ++i) r.host.push_key(keys::enter);
        r.host.push_wait(3);
        r.host.push_key(key);
        r.host.push_key("z");
        show_best_players(r.g, no_highlight);
        // 200 Enters thrown away, 3 idle polls and the key itself make 204. The "z" behind it must
        // stay in the queue, so the wait takes exactly one key.
        EXPECT_EQ(r.host.polls, 204);
        EXPECT_EQ(r.host.keys_left(), 1u);
    }
}

TEST(BestPlayers, DrawsOverTheNameUnderlineInTheSkyColour) {
    Screen r;
    r.g.s.high_scores = shipped_high_scores();
    // Name entry ends at Escape and leaves the "x" in the queue. It does no harm: it becomes the
    // first of the 200 polls the table throws away, and the "x" of the next press() ends the wait.
    r.press({keys::escape, "x"});
    enter_name(r.g, 1);
    // Makes sure the underline is there in colour 7, as otherwise the check for colour 9 would not
    // show that anything was drawn over.
    ASSERT_EQ(r.pixel(38, 14), 7);
    r.press({"x"});
    show_best_players(r.g, 1);
    for (double x : {31.0, 38.0, 45.5}) EXPECT_EQ(r.pixel(x, 14), 9) << x;

    // Without a window the same line falls on pixels near the top left.
    Screen title;
    // No name entry has run here, so no window is set and the coordinates are plain pixels. The
    // line covers x 31 and 45, with 30 and 47 outside it.
    title.g.s.high_scores = shipped_high_scores();
    title.press({"x"});
    show_best_players(title.g, no_highlight);
    EXPECT_EQ(title.pf.gfx.page_pixel(0, 31, 14), 9);
    EXPECT_EQ(title.pf.gfx.page_pixel(0, 45, 14), 9);
    EXPECT_EQ(title.pf.gfx.page_pixel(0, 30, 14), 0);
    EXPECT_EQ(title.pf.gfx.page_pixel(0, 47, 14), 0);
}

// --- recording a result ---------------------------------------------------------

// Scores 900, 800, 800, 800, 700 ... 200; entry k named with the k-th letter.
std::string placing_file() {
    // Three equal scores in a row let a test tell whether a tie goes before, between or after
    // them. The round of each record is its index, and the names run from "Ａ" to "Ｊ": in
    // Shift-JIS, 0x82 0x60 is "Ａ" and the next letters follow in order.
    const int scores[10] = {900, 800, 800, 800, 700, 600, 500, 400, 300, 200};
    std::string bytes;
    for (int k = 0; k < 10; ++k) {
        const char name[3] = {'\x82', static_cast<char>(0x60 + k), 0};
        bytes += std::to_string(scores[k]) + "," + std::to_string(k) + ",\"" + name + "\",\"2000-01-01\"\r\n";
    }
    return bytes;
}

// To "Ｚ" (left past the space and delete items), take it, finish.
const Keys type_z = {keys::left, keys::left, keys::left, keys::enter, keys::escape};

// A tie goes ahead of the older entries: 800 takes place 2, the three old 800s move down to 3, 4
// and 5, and "Ｊ" drops off the end. A score equal to entry 10 therefore still gets in and replaces
// it.
TEST(RecordResult, PlacesTheResultByTheFirstEqualOrLowerScore) {
    struct Case {
        const char* what;
        float score;
        int place;
        const char* names;  // the ten names afterwards, one letter each
        std::vector<float> scores;
    };
    const Case cases[] = {
        {"a new best", 1000, 1, "ZABCDEFGHI", {1000, 900, 800, 800, 800, 700, 600, 500, 400, 300}},
        {"equal to the highest of three", 800, 2, "AZCDEFGHIJ", {900, 800, 800, 800, 700, 600, 500, 400, 300, 200}},
        {"between two", 750, 5, "ABCDZEFGHI", {900, 800, 800, 800, 750, 700, 600, 500, 400, 300}},
        {"beats only entry 10", 250, 10, "ABCDEFGHIZ", {900, 800, 800, 800, 700, 600, 500, 400, 300, 250}},
        {"equal to entry 10", 200, 10, "ABCDEFGHIZ", {900, 800, 800, 800, 700, 600, 500, 400, 300, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen r;
        r.write_bytes(placing_file());
        r.g.s.player_score = c.score;
        r.g.s.round_no = 3;
        // Two batches for two screens: name entry throws away the first 200 polls, and the table
        // throws away 200 more before it looks for its key.
        r.press(type_z);
        r.press({"x"});
        record_result(r.g);

        // The table on screen, with the new entry lit.
        for (int k = 1; k <= 10; ++k) EXPECT_EQ(r.colour(k + 8, 10), k == c.place ? 2 : 3) << "entry " << k;

        // Loads the saved file into a second game, so the checks see what reached the disk and not
        // the table still in the first game's memory.
        Screen after;
        std::filesystem::copy_file(r.dir / "KUPRA_2.DAT", after.dir / "KUPRA_2.DAT");
        load_high_scores(after.g);
        const auto& t = after.g.s.high_scores;
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE("entry " + std::to_string(k + 1));
            EXPECT_EQ(t[k].score, c.scores[k]);
            // Turns the one-letter shorthand into its full-width form: "Z" is 25 after "A", which
            // gives the bytes 0x82 0x79.
            EXPECT_EQ(t[k].name, (std::string{'\x82', static_cast<char>(0x60 + c.names[k] - 'A')}));
        }
        const HighScoreEntry& placed = t[c.place - 1];
        EXPECT_EQ(placed.round, 3);
        EXPECT_EQ(placed.date, "2024-05-06");
    }
}

TEST(RecordResult, AScoreBelowAllTenAsksNoNameLightsNoRowAndRewritesTheSameFile) {
    Screen r;
    const std::string before = placing_file();
    r.write_bytes(before);
    r.g.s.player_score = 100;
    r.g.s.round_no = 1;
    r.press({"x"});  // the table's key; name entry would wait on for more
    record_result(r.g);
    // Every Enter in name entry would log a sweep, and Escape none, so the queue matters too: it
    // has keys for the table only.
    EXPECT_TRUE(r.host.sound_log.empty());
    for (int k = 1; k <= 10; ++k) EXPECT_EQ(r.colour(k + 8, 10), 3) << "entry " << k;
    EXPECT_EQ(r.read_bytes(), before);

    // It is written again all the same: a save that fails says so.
    Screen failing;
    failing.write_bytes(before);
    failing.g.s.player_score = 100;
    failing.press({"x"});
    // The failure comes at the last moment, when the new contents are to take the place of the old
    // file. The exception shows that a save was tried, and the old bytes must still be there after
    // it.
    FailingFileCalls calls(FileStep::rename);
    failing.pf.record_file().calls = &calls;
    EXPECT_THROW(record_result(failing.g), FileError);
    EXPECT_EQ(failing.read_bytes(), before);
}

// A host whose day changes once the first key has been polled.
struct MidnightHost : HeadlessHost {
    // The day depends on the poll count: only a date asked for before the first poll is the 6th.
    // Name entry polls at once, so a date taken during or after it would be the 7th.
    std::string today() override { return polls == 0 ? "2024-05-06" : "2024-05-07"; }
};

TEST(RecordResult, TheDateIsTakenBeforeTheNameIsTyped) {
    // Screen is tied to the plain headless host, so the numerals and the key queue are set up by
    // hand here.
    BasicGameDir<MidnightHost> r;
    set_round_numerals(r.g);
    r.write_bytes(placing_file());
    r.g.s.player_score = 5000;
    r.host.push_wait(200);
    for (const auto& k : type_z) r.host.push_key(k);
    r.host.push_wait(200);
    r.host.push_key("x");
    record_result(r.g);
    EXPECT_EQ(r.g.s.high_scores[0].date, "2024-05-06");
    // The round is 0 because round_no is not set in this test. The bytes 0x82 0x79 are the "Ｚ"
    // typed by type_z.
    const std::string first_line = "5000,0,\"\x82\x79\",\"2024-05-06\"\r\n";
    EXPECT_EQ(r.read_bytes().substr(0, first_line.size()), first_line);
}

// A host on which the quit key is pressed at a given poll.
struct QuitAtHost : HeadlessHost {
    // Poll counts are never negative, so -1 means the quit key is not pressed.
    long quit_at = -1;
    std::string poll_key() override {
        // The base class counts the poll first, so quit_at = 210 presses the key during the 210th
        // poll and not after it.
        std::string k = HeadlessHost::poll_key();
        if (polls == quit_at) press_quit();
        return k;
    }
};

TEST(RecordResult, QuitKeyBeforeTheTableIsDismissedLeavesTheFileAsItWas) {
    struct Case {
        const char* what;
        Keys keys;
        long quit_at;
    };
    // Name entry uses 200 polls for the flush, then reads Enter at 201, so 210 falls while it
    // waits for more. With Escape at 202 the table's polls start at 203, and 300 falls within the
    // 200 it throws away: quitting must work there too.
    const Case cases[] = {
        {"during name entry", {keys::enter}, 210},
        {"on the table", {keys::enter, keys::escape}, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BasicGameDir<QuitAtHost> r;
        set_round_numerals(r.g);
        const std::string before = placing_file();
        r.write_bytes(before);
        r.pf.on_quit_key([] {});
        r.g.s.player_score = 5000;
        r.host.push_wait(200);
        for (const auto& k : c.keys) r.host.push_key(k);
        r.host.quit_at = c.quit_at;
        EXPECT_THROW(record_result(r.g), QuitKey);
        // The exception has to come out of the very poll in which the key was pressed, with no
        // further polling.
        EXPECT_EQ(r.host.polls, c.quit_at);
        EXPECT_EQ(r.read_bytes(), before);
        // The directory listing also shows that no temporary file was left beside the record file.
        EXPECT_EQ(r.files(), std::vector<std::string>{"KUPRA_2.DAT"});
    }
}

TEST(RecordResult, WithoutAFileTheShippedTableIsUsedAndWritten) {
    Screen r;
    r.g.s.player_score = 100;  // below all ten
    r.press({"x"});
    record_result(r.g);
    EXPECT_EQ(r.row(9), layout({{10, " 1"}, {15, "1993-11-23"}, {30, "ＨＩＲＯＳＨＩ"}, {50, "  13600"}, {63, "Ⅹ"}}));
    // Saves the shipped table from a second directory as the reference, so the bytes can be
    // compared without spelling out the format here.
    Screen shipped;
    shipped.g.s.high_scores = shipped_high_scores();
    save_high_scores(shipped.g);
    EXPECT_EQ(r.read_bytes(), shipped.read_bytes());
}

TEST(RecordResult, AShortFileEndsItBeforeAnyNameIsAsked) {
    Screen r;
    // Cuts the text at the start of the last record, "200,9,...". The dates hold "2000-" and so
    // cannot match "200,". What is left is nine whole records, each with its line end.
    const std::string nine_records = placing_file().substr(0, placing_file().rfind("200,"));
    r.write_bytes(nine_records);
    r.g.s.player_score = 5000;
    r.press(type_z);
    EXPECT_THROW(record_result(r.g), FileError);
    // No poll at all means that the file was read before name entry started, so a player is not
    // asked for a name that could not be saved.
    EXPECT_EQ(r.host.polls, 0);
    EXPECT_TRUE(r.host.sound_log.empty());
    EXPECT_EQ(r.read_bytes(), nine_records);
}

}  // namespace
}  // namespace kupra2
