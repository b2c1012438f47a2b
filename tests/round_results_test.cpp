// What follows a round in which a side made ten lines: the next round, or
// the results screen before the BEST PLAYERS table, through the real
// routines on the headless host.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "core/board_text.h"
#include "game/main_loop.h"
#include "game/round_results.h"
#include "game/start_up.h"
#include "game_dir.h"
#include "platform/keys.h"
#include "platform/sjis.h"
#include "play/scoreboard.h"
#include "scene/playing_screen.h"
#include "text_rows.h"

namespace kupra2 {
namespace {

const std::string cleared_tune = "music T250O4CO3GECEGO4CEGO5C";
const std::string lost_tune = "music T250O3CO2CCCC";
const std::string fanfare = "music T250O4cccgggo5co4geo5c";

// A host that notes when the first tune started and lets a test look at
// the screen when record_result takes the date of a placed result: the
// results screen is complete then, and name entry has not yet drawn over it.
class ResultsHost : public HeadlessHost {
public:
    std::function<void()> on_today;
    long polls_at_tune = -1;

    std::string today() override {
        if (on_today) {
            on_today();
            on_today = nullptr;
        }
        return HeadlessHost::today();
    }
    void play_music(std::string_view text, const std::vector<Note>& notes) override {
        if (polls_at_tune < 0) polls_at_tune = polls;
        HeadlessHost::play_music(text, notes);
    }
};

// What the screen shows at one moment.
struct Snapshot {
    std::vector<std::string> rows;  // 25, trailing blanks dropped
    std::vector<std::uint8_t> page;
    std::vector<int> palette;
    long polls = 0;
    std::vector<std::string> sounds;
    // The first and last written cell of each row (0 when none), and
    // whether every written cell of the row has text colour 6.
    std::vector<int> first, last;
    std::vector<bool> all_colour_6;
};

Snapshot snapshot(const Platform& pf, const HeadlessHost& host) {
    Snapshot s;
    for (std::string line : text_layer_lines(pf.text)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        s.rows.push_back(line);
    }
    const std::uint8_t* p = pf.gfx.page_data(pf.gfx.visible_page());
    s.page.assign(p, p + Display::width * Display::height);
    for (int i = 0; i < 16; ++i) s.palette.push_back(pf.gfx.palette(i));
    s.polls = host.polls;
    s.sounds = host.sound_log;
    for (int r = 1; r <= TextLayer::rows; ++r) {
        int first = 0, last = 0;
        bool six = true;
        for (int c = 1; c <= TextLayer::columns; ++c) {
            const TextCell& cell = pf.text.text_cell(r, c);
            if (cell.kind == TextCell::empty) continue;
            if (!first) first = c;
            last = c;
            six = six && cell.color == 6;
        }
        s.first.push_back(first);
        s.last.push_back(last);
        s.all_colour_6.push_back(six);
    }
    return s;
}

// Ten records of score 0: any result takes entry 1, so name entry is asked.
std::string zero_table() {
    std::string bytes;
    for (int k = 0; k < 10; ++k) bytes += "0,0,\"\",\"2000-01-01\"\r\n";
    return bytes;
}

// A round under way with some pieces in the field, the gauges and scores
// drawn, and the result text on the screen, as the main loop hands over.
struct Round : BasicGameDir<ResultsHost> {
    std::ostringstream credits;

    Round(float round_no, float player_lines, float computer_lines) {
        pf.set_output(credits);
        host.date = "2024-05-06";
        write_bytes(zero_table());
        prepare_game_screen(g);
        g.s.round_no = round_no;
        g.s.player_score = 4200;
        g.s.computer_score = 3100;
        g.s.selector_pos = 24;
        start_round(g);
        put_board_text(g, {"......", "...K..", "..PK..", "..KP..", "P.PKK.", "KPKPPK"});
        g.s.player_lines = player_lines;
        g.s.computer_lines = computer_lines;
        update_scoreboard(g);
        pf.text.set_text_color(14);
        pf.text.move_text_cursor(11, 33);
        pf.text.print_text(sjis(player_lines >= 10 ? "ＹＯＵ　ＷＩＮ！" : "ＹＯＵ　ＬＯＳＥ"));
        host.sound_log.clear();
        host.polls = 0;
    }

    // The key wait's key, then Escape for name entry and a key for the
    // table, each after the 200 polls its wait throws away.
    void keys_for_the_results(bool key_wait = true) {
        if (key_wait) {
            host.push_wait(200);
            host.push_key("x");
        }
        host.push_wait(200);
        host.push_key(keys::escape);
        host.push_wait(200);
        host.push_key("x");
    }

    // Runs finish_round to its end, looking at the results screen on the way.
    Stage finish_and_look(Snapshot& results) {
        bool seen = false;
        host.on_today = [&] {
            results = snapshot(pf, host);
            seen = true;
        };
        const Stage next = finish_round(g);
        EXPECT_TRUE(seen) << "no result was placed";
        return next;
    }
};

// The game's screen as a new game draws it, with no piece and no line.
std::vector<std::uint8_t> fresh_game_page() {
    HeadlessGame r;
    prepare_game_screen(r.g);
    start_round(r.g);
    const std::uint8_t* p = r.pf.gfx.page_data(r.pf.gfx.visible_page());
    return {p, p + Display::width * Display::height};
}

// The background tile over a whole blank page.
std::vector<std::uint8_t> tiled_page() {
    Display d;
    d.tile_fill({10, 340}, background_tile_pattern, 4);
    const std::uint8_t* p = d.page_data(d.active_page());
    return {p, p + Display::width * Display::height};
}

// Pixel rows [from, to] that are not all one colour, or that differ from a
// reference page.
std::vector<int> rows_not_all(const std::vector<std::uint8_t>& page, int from, int to, int colour) {
    std::vector<int> bad;
    for (int y = from; y <= to; ++y)
        for (int x = 0; x < Display::width; ++x)
            if (page[y * Display::width + x] != colour) {
                bad.push_back(y);
                break;
            }
    return bad;
}
std::vector<int> rows_unlike(const std::vector<std::uint8_t>& page, const std::vector<std::uint8_t>& ref, int from,
                             int to) {
    std::vector<int> bad;
    for (int y = from; y <= to; ++y)
        for (int x = 0; x < Display::width; ++x)
            if (page[y * Display::width + x] != ref[y * Display::width + x]) {
                bad.push_back(y);
                break;
            }
    return bad;
}

// Blue above the strip, the colour-2 bar, the tiled strip; the standard
// palette but colour 9.
void expect_results_ground(const Snapshot& s, int first_blue_row) {
    EXPECT_EQ(rows_not_all(s.page, first_blue_row, 333, 9), std::vector<int>{});
    EXPECT_EQ(rows_not_all(s.page, 334, 338, 2), std::vector<int>{});
    EXPECT_EQ(rows_unlike(s.page, tiled_page(), 339, 399), std::vector<int>{});
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s.palette[i], i == 9 ? 0x007 : default_palette[i]) << "colour " << i;
}

// --- which ending ---------------------------------------------------------------

TEST(FinishRound, TheEndingFollowsTheRoundAndTheLineCounts) {
    struct Case {
        const char* what;
        float round_no, player_lines, computer_lines;
        std::string tune;
        Stage next;
    };
    const Case cases[] = {
        {"a won round", 3, 10, 6, cleared_tune, Stage::start_round},
        {"a tie is the player's round", 3, 10, 10, cleared_tune, Stage::start_round},
        {"a lost round", 3, 8, 10, lost_tune, Stage::start_game},
        {"the tenth round won", 10, 10, 2, fanfare, Stage::start_game},
        {"a tie in the tenth round", 10, 10, 10, fanfare, Stage::start_game},
        {"the tenth round lost", 10, 9, 10, lost_tune, Stage::start_game},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Round r(c.round_no, c.player_lines, c.computer_lines);
        r.keys_for_the_results(c.tune != fanfare);
        EXPECT_EQ(finish_round(r.g), c.next);
        ASSERT_FALSE(r.host.sound_log.empty());
        EXPECT_EQ(r.host.sound_log.front(), c.tune);
        EXPECT_EQ(r.host.polls_at_tune, 0) << "the tune comes first";
    }
}

// --- a won round ----------------------------------------------------------------

TEST(FinishRound, AWonRoundEmptiesFieldAndGaugesAndTitlesTheNextRound) {
    struct Case {
        float round_no;
        const char* title;
    };
    const Case cases[] = {{1, "γομηδ  Ⅱ"}, {5, "γομηδ  Ⅵ"}, {9, "γομηδ  Ⅹ"}};
    const std::vector<std::uint8_t> fresh = fresh_game_page();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Round r(c.round_no, 10, 7);
        r.host.push_wait(200);
        r.host.push_key("x");
        r.host.push_key("y");
        EXPECT_EQ(finish_round(r.g), Stage::start_round);

        EXPECT_EQ(r.host.sound_log, std::vector<std::string>{cleared_tune});
        EXPECT_EQ(r.host.polls, 201);
        EXPECT_EQ(r.host.keys_left(), 1u);

        // Only the next round's title is left on the text layer, one column
        // left of where the first round's stands.
        const Snapshot s = snapshot(r.pf, r.host);
        EXPECT_EQ(s.rows[0], layout({{30, c.title}}));
        EXPECT_EQ(r.pf.text.text_cell(1, 30).color, 7);
        for (int row = 2; row <= TextLayer::rows; ++row) EXPECT_EQ(s.rows[row - 1], "") << "row " << row;

        // The field and both gauges are as a new game draws them: every piece
        // gone, the gauge fills tiled over, ticks and frames redrawn.
        EXPECT_EQ(rows_unlike(s.page, fresh, 0, Display::height - 1), std::vector<int>{});
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 6; ++i) EXPECT_EQ(r.pf.gfx.pixel_at({i + 0.5, j + 0.5}), 2) << i << "," << j;

        EXPECT_EQ(r.g.s.round_no, c.round_no + 1);
        EXPECT_EQ(r.g.s.player_lines, 0);
        EXPECT_EQ(r.g.s.computer_lines, 0);
        EXPECT_EQ(r.g.s.player_score, 4200);
        EXPECT_EQ(r.g.s.computer_score, 3100);
        EXPECT_EQ(r.g.s.selector_pos, 24);
        // The KUPRA_2.DAT is not touched between rounds.
        EXPECT_EQ(r.read_bytes(), zero_table());
    }
}

// --- the key wait ---------------------------------------------------------------

TEST(KeyWait, KeysTypedBeforeItAreThrownAwayAndOnlyALaterKeyEndsIt) {
    struct Case {
        const char* what;
        int keys_before;  // typed before the wait started
        int idle;         // polls with no key after them
        bool then_a_key;
        long polls;  // when the wait ends; 0: it does not
    };
    const Case cases[] = {
        {"a key at once after the 200", 0, 200, true, 201},
        {"200 keys typed before, then a pause and a key", 200, 50, true, 251},
        {"200 keys typed before and nothing after", 200, 500, false, 0},
        {"the 201st key typed before ends it", 201, 0, false, 201},
        {"199 keys typed before and nothing after", 199, 500, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Round r(2, 10, 4);
        for (int i = 0; i < c.keys_before; ++i) r.host.push_key(keys::enter);
        if (c.idle) r.host.push_wait(c.idle);
        if (c.then_a_key) r.host.push_key(keys::left);
        r.host.max_polls = 1000;
        if (c.polls) {
            EXPECT_EQ(finish_round(r.g), Stage::start_round);
            EXPECT_EQ(r.host.polls, c.polls);
            EXPECT_EQ(r.host.keys_left(), 0u);
        } else {
            EXPECT_THROW(finish_round(r.g), HostStop);
            // Still waiting: the round is not over yet.
            EXPECT_EQ(r.g.s.round_no, 2);
        }
    }
}

// --- a lost game ----------------------------------------------------------------

TEST(FinishRound, ALostGameShowsTheRoundsClearedAndRecordsThem) {
    struct Case {
        float round_no;
        Placed clear_line;
        int last_cell;  // the clear line's last written cell
        const char* rounds;
        int recorded;
    };
    const Case cases[] = {
        {1, {24, "ＮＯ  ＲＯＵＮＤ  ＣＬＥＡＲ    "}, 55, "ｒｏｕｎｄ   0", 0},
        {2, {26, "ＲＯＵＮＤ   Ⅰ   ＣＬＥＡＲ"}, 53, "ｒｏｕｎｄ   1", 1},
        {4, {26, "ＲＯＵＮＤ   Ⅲ   ＣＬＥＡＲ"}, 53, "ｒｏｕｎｄ   3", 3},
        {10, {26, "ＲＯＵＮＤ   Ⅸ   ＣＬＥＡＲ"}, 53, "ｒｏｕｎｄ   9", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("lost in round " + std::to_string(int(c.round_no)));
        Round r(c.round_no, 6, 10);
        r.keys_for_the_results();
        Snapshot s;
        EXPECT_EQ(r.finish_and_look(s), Stage::start_game);

        // The tune, then the key wait, then the screen.
        EXPECT_EQ(s.sounds, std::vector<std::string>{lost_tune});
        EXPECT_EQ(s.polls, 201);

        EXPECT_EQ(s.rows[4], layout({c.clear_line}));
        EXPECT_EQ(s.first[4], c.clear_line.col);
        EXPECT_EQ(s.last[4], c.last_cell);
        EXPECT_EQ(s.rows[7], layout({{25, "ｓｃｏｒｅ   4200"}}));
        EXPECT_EQ(s.rows[9], layout({{25, c.rounds}}));
        for (int row : {5, 8, 10}) EXPECT_TRUE(s.all_colour_6[row - 1]) << "row " << row;
        for (int row = 1; row <= TextLayer::rows; ++row)
            if (row != 5 && row != 8 && row != 10) {
                EXPECT_EQ(s.rows[row - 1], "") << "row " << row;
            }
        expect_results_ground(s, 0);

        // The result went to the table with the rounds cleared.
        const std::string first_line = "4200," + std::to_string(c.recorded) + ",\"\",\"2024-05-06\"\r\n";
        EXPECT_EQ(r.read_bytes().substr(0, first_line.size()), first_line);
        EXPECT_EQ(r.host.keys_left(), 0u);
    }
}

// --- all clear ------------------------------------------------------------------

TEST(FinishRound, TheTenthRoundWonGoesStraightToTheAllClearScreen) {
    Round r(10, 10, 5);
    r.keys_for_the_results(false);
    Snapshot s;
    EXPECT_EQ(r.finish_and_look(s), Stage::start_game);

    // No key wait between the fanfare and the results.
    EXPECT_EQ(s.sounds, std::vector<std::string>{fanfare});
    EXPECT_EQ(s.polls, 0);

    EXPECT_EQ(s.rows[4], layout({{26, "★★ ＡＬＬ　ＣＬＥＡＲ ★★"}}));
    EXPECT_EQ(s.rows[7], layout({{25, "ｓｃｏｒｅ   4200"}}));
    EXPECT_EQ(s.rows[9], layout({{25, "ｒｏｕｎｄ   10"}}));
    for (int row : {5, 8, 10}) EXPECT_TRUE(s.all_colour_6[row - 1]) << "row " << row;
    for (int row = 1; row <= TextLayer::rows; ++row)
        if (row != 5 && row != 8 && row != 10) {
            EXPECT_EQ(s.rows[row - 1], "") << "row " << row;
        }
    expect_results_ground(s, 0);

    const std::string first_line = "4200,10,\"\",\"2024-05-06\"\r\n";
    EXPECT_EQ(r.read_bytes().substr(0, first_line.size()), first_line);
    EXPECT_EQ(r.host.keys_left(), 0u);
}

}  // namespace
}  // namespace kupra2
