// The program as a whole on the headless host: start-up, the quit key and
// the credits.
#include <gtest/gtest.h>

#include <sstream>

#include "game/driver.h"
#include "game/start_up.h"
#include "headless_game.h"
#include "host/headless/headless_host.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/sjis.h"

namespace kupra2 {
namespace {

struct HeadlessRun : HeadlessGame {
    HeadlessRun() { host.stop_at_script_end = true; }
};

TEST(StartUp, SetsTheGameColoursAndShowsThePlayingScreenOnPageOne) {
    HeadlessRun r;
    r.host.push_key(keys::enter);  // the title's start item
    r.host.push_wait(1);
    const RunEnd end = r.run();
    EXPECT_EQ(end.kind, RunEnd::stopped);
    EXPECT_EQ(end.stop, HostStop::Reason::script_end);
    EXPECT_EQ(end.detail, "script");
    const int expected[16] = {0x000, 0x9C4, 0x005, 0x0FF, 0xF00, 0x3EF, 0xFF0, 0xFFF,
                              0x777, 0x007, 0xD61, 0x0AA, 0xA00, 0xA0A, 0x3E8, 0xFA0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r.pf.gfx.palette(i), expected[i]) << i;
    EXPECT_EQ(r.pf.gfx.active_page(), 1);
    EXPECT_EQ(r.pf.gfx.visible_page(), 1);
    EXPECT_EQ(r.g.s.round_no, 1);
    EXPECT_EQ(r.g.s.selector_pos, 0);
    EXPECT_EQ(utf8_from_sjis(r.g.s.round_word), "γομηδ  ");
    EXPECT_EQ(r.g.s.pictures.player_face.width, 61);
    EXPECT_EQ(r.g.s.pictures.computer_face.width, 61);
    EXPECT_EQ(r.g.s.pictures.overflow.width, 61);
    // The pictures were drawn on page 1 while page 0 stayed blank.
    const std::uint8_t* page0 = r.pf.gfx.page_data(0);
    EXPECT_TRUE(std::all_of(page0, page0 + Display::width * Display::height, [](std::uint8_t c) { return c == 0; }));
    EXPECT_TRUE(r.output.str().empty());
}

TEST(StartUp, ResetsEveryFieldOfTheGameStateAtOnce) {
    HeadlessRun r;
    r.g.s.player_score = 1234;
    r.g.s.computer_lines = 7;
    r.g.s.grid.set(3, 3, 14);
    r.g.s.high_scores[0].name = "x";
    r.pf.gfx.set_window(0, 0, 1, 1);
    r.host.push_key(keys::enter);
    start_game(r.g);
    EXPECT_EQ(r.g.s.player_score, 0);
    EXPECT_EQ(r.g.s.computer_lines, 0);
    EXPECT_EQ(r.g.s.grid.at(3, 3), 0);
    EXPECT_EQ(r.g.s.high_scores[0].name, "");
    EXPECT_TRUE(r.pf.gfx.has_window());  // the board window, set again by start-up
    EXPECT_TRUE(r.pf.quit_armed());
}

TEST(Credits, QuitKeyShowsTheCreditsAndEndsWithStatusZero) {
    HeadlessRun r;
    r.host.push_wait(5);
    r.host.press_quit();  // pressed before start-up armed the handler: it fires at the first poll
    const RunEnd end = r.run();
    EXPECT_EQ(end.kind, RunEnd::credits);
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_EQ(r.host.polls, 0);  // the first poll unwinds before it reads a key

    const auto lines = text_layer_lines(r.pf.text);
    auto trimmed = [](std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    EXPECT_EQ(trimmed(lines[0]), "");
    EXPECT_EQ(trimmed(lines[1]), "　          　　１９９３－梅雨前　　ばーじょん　０．５");
    EXPECT_EQ(trimmed(lines[2]), "");
    EXPECT_EQ(trimmed(lines[3]), "                  　   ＶＯＺＯＺ＿ＷＯＲＬＤⅡ");
    EXPECT_EQ(trimmed(lines[5]), "                ZENTO 　or　　ZIDAR！！");
    for (int row = 7; row <= 25; ++row) EXPECT_EQ(trimmed(lines[row - 1]), "") << row;
    // Text colours 2, 3 and 6 by line.
    EXPECT_EQ(r.pf.text.text_cell(2, 1).color, 2);
    EXPECT_EQ(r.pf.text.text_cell(4, 19).color, 3);
    EXPECT_EQ(r.pf.text.text_cell(6, 17).color, 6);
    // The graphics page is cleared; the credits also go to standard output.
    const std::uint8_t* page = r.pf.gfx.page_data(r.pf.gfx.active_page());
    EXPECT_TRUE(std::all_of(page, page + Display::width * Display::height, [](std::uint8_t c) { return c == 0; }));
    EXPECT_EQ(r.output.str(),
              "\n"
              "　          　　１９９３－梅雨前　　ばーじょん　０．５\n"
              "\n"
              "                  　   ＶＯＺＯＺ＿ＷＯＲＬＤⅡ\n"
              "\n"
              "                ZENTO 　or　　ZIDAR！！\n");
}

TEST(Credits, LinesHaveTheirByteLengthsInShiftJis) {
    // The date line is 54 bytes and the title line 47, as the machine held them.
    EXPECT_EQ(sjis("　          　　１９９３－梅雨前　　ばーじょん　０．５").size(), 54u);
    EXPECT_EQ(sjis("                  　   ＶＯＺＯＺ＿ＷＯＲＬＤⅡ").size(), 47u);
}

// Where the credits' text goes: a platform given no output writes it to
// standard output, through the C library's stream; one told to discard it
// writes it nowhere; an output set after a discard takes it again.
TEST(Credits, GoToStandardOutputUnlessSentElsewhereOrDiscarded) {
    enum class Output { standard, discarded, discarded_then_set };
    for (const Output how : {Output::standard, Output::discarded, Output::discarded_then_set}) {
        HeadlessHost host;
        host.stop_at_script_end = true;
        Platform pf(host, ".");
        Game g(pf);
        std::ostringstream set;
        if (how != Output::standard) pf.discard_output();
        if (how == Output::discarded_then_set) pf.set_output(set);
        host.press_quit();
        testing::internal::CaptureStdout();
        const RunEnd end = run_program(pf, g);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(end.kind, RunEnd::credits);
        const std::string title = "ＶＯＺＯＺ＿ＷＯＲＬＤⅡ\n";
        EXPECT_EQ(printed.find(title) != std::string::npos, how == Output::standard) << static_cast<int>(how);
        EXPECT_EQ(set.str().find(title) != std::string::npos, how == Output::discarded_then_set);
    }
}

TEST(Credits, QuitInAKeyScriptEndsTheRunAtThePollThatReadIt) {
    std::istringstream script("wait 2\nquit\nenter\n");
    HeadlessGame r(".", parse_key_script(script));
    r.host.stop_at_script_end = true;
    const RunEnd end = r.run();
    EXPECT_EQ(end.kind, RunEnd::credits);
    EXPECT_EQ(r.host.polls, 3);         // two empty polls, then the one that read the quit key
    EXPECT_EQ(r.host.keys_left(), 1u);  // the Enter after it is never read
}

TEST(Driver, MaxPollsIsASafetyStop) {
    HeadlessRun r;
    RunOptions options;
    options.max_games = 1;
    r.host.stop_at_script_end = false;
    r.host.max_polls = 10;
    const RunEnd end = r.run(options);
    EXPECT_EQ(end.kind, RunEnd::stopped);
    EXPECT_EQ(end.stop, HostStop::Reason::poll_limit);
    EXPECT_EQ(end.detail, "polls");
    EXPECT_EQ(r.host.polls, 11);
}

}  // namespace
}  // namespace kupra2
