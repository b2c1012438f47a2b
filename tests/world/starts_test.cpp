// Starts dealt by the real server (over a fresh SQLite file, or the store
// KUPRA2_TEST_STORE names) and the games played from them: entered once,
// no sooner than they could have been played (the server's clock read from
// a file the test sets, so that it need not wait), one entry for every
// spelling of a game.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dealt_games.h"
#include "game_logs.h"
#include "store_url.h"
#include "verify/verify.h"
#include "world_server.h"

namespace kupra2::world {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::ScratchDir;
using testing::ServerProcess;
using testing::submission;

// Parsing is told not to throw: a body that is no JSON comes back as a discarded value, and a
// request with no answer as null. A bad answer then shows in the test's own comparisons.
json body_of(const httplib::Result& r) { return r ? json::parse(r->body, nullptr, false) : json(); }

// What the tests share. gtest builds a new fixture for each test, so each has its own scratch
// folder, holding its clock file and, by default, its SQLite file. Servers started by one test
// read the same clock file, so one set_clock moves them all together.
class StartsTest : public ::testing::Test {
protected:
    // Runs before the test's body, so the clock file is there before start() hands its path to a
    // server.
    void SetUp() override { set_clock(0); }
    // The suffix gives one test a second, separate store. Servers meant to share a store are given
    // the same URL.
    std::string store_url(const std::string& suffix = "") {
        return testing::test_store_url(
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + suffix, dir_.path());
    }
    std::unique_ptr<ServerProcess> start(const std::string& url, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--clock", (dir_.path() / "clock").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<ServerProcess>(dir_.path(), url, args);
    }
    // The server's clock, `t` seconds after the test's start.
    void set_clock(double t) { std::ofstream(dir_.path() / "clock") << std::fixed << base_ + t << "\n"; }
    // Checks with EXPECT, since gtest's ASSERT macros return without a value and this function
    // must return one. After a failure the test goes on with whatever body came back.
    json take_start(ServerProcess& s, bool daily = false) {
        const auto r = s.client()->Post("/api/starts", daily ? R"({"daily": true})" : "{}", "application/json");
        EXPECT_TRUE(r && r->status == 201) << (r ? r->body : "no answer");
        return body_of(r);
    }
    // Returns the raw answer rather than its body, since the tests also look at the status and at
    // Retry-After.
    httplib::Result send(ServerProcess& s, const std::string& log) {
        return s.client()->Post("/api/entries", submission(log), "application/json");
    }

    ScratchDir dir_{"starts"};
    // 04:26:40 UTC on that day. The offsets up to 7201 seconds therefore stay within the 23rd, and
    // 86400 lands at the same time on the 24th.
    double base_ = 1'798'000'000;  // 2026-12-23, on the test's clock
};

TEST_F(StartsTest, ADealtGameSentAtOnceWaitsItsTimeThenItsStartIsUsed) {
    const auto server = start(store_url());
    const json dealt = take_start(*server);
    const std::string start_text = dealt["start"];
    // Must hold before the next lines, which dereference the parsed start.
    ASSERT_TRUE(parse_dealt_start(start_text));
    EXPECT_EQ(dealt["today"], "2026-12-23");
    EXPECT_EQ(dealt["random"], parse_dealt_start(start_text)->random_state);
    // The sim plays the game from the start, and the client sends it at once.
    const std::string log = testing::sim_game_from_start(dir_.path() / "sim", start_text,
                                                         testing::game_from_start(start_text));
    // The log has to name its start, or the answers below would not be about this start at all.
    ASSERT_NE(log.find("#: start " + start_text + "\n"), std::string::npos);
    // The test verifies the log itself to learn the shortest time the game could have taken, which
    // the server's Retry-After is then checked against.
    const VerifyReport played = verify_log(log);
    ASSERT_EQ(played.verdict, VerifyReport::Verdict::agree) << played.detail;
    // Leaves room for the early sends: at 2 seconds the game must still be too soon.
    ASSERT_GT(played.shortest_seconds, 10);

    set_clock(2);
    const auto early = send(*server, log);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->status, 425) << early->body;
    const long wait = std::stol(early->get_header_value("Retry-After"));
    // The start was dealt at 0, so 2 seconds have passed and the rest is rounded up. With a
    // shortest time of 30.5, the wait is ceil(28.5) = 29, and the send at 2 + 29 = 31 is late
    // enough.
    EXPECT_EQ(wait, static_cast<long>(std::ceil(played.shortest_seconds - 2)));
    // A second short of its time: still too soon.
    set_clock(wait - 1);
    EXPECT_EQ(send(*server, log)->status, 425);
    set_clock(2 + wait);
    const auto entered = send(*server, log);
    // 201 also shows that the sends refused as too early did not use up the start.
    ASSERT_EQ(entered->status, 201) << entered->body;
    const json e = body_of(entered);
    EXPECT_EQ(e["day"], "2026-12-23");
    EXPECT_EQ(e["started"], true);
    // The same game again is its entry; another game from the same start
    // is refused.
    const auto again = send(*server, log);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(body_of(again)["id"], e["id"]);
    // A different game from the same start. Were it the same log, the server would answer 200 with
    // the old entry instead of refusing it.
    const std::string other = testing::game_from_start(start_text, 3);
    ASSERT_NE(other, log);
    // An hour on, so that the refusal is for the used start and not for the time.
    set_clock(3600);
    const auto used = send(*server, other);
    EXPECT_EQ(used->status, 409) << used->body;
    EXPECT_NE(used->body.find("used"), std::string::npos) << used->body;

    // The day's table, and its tab of the page.
    const json day = body_of(server->client()->Get("/api/entries?day=2026-12-23&top=5"));
    ASSERT_EQ(day["entries"].size(), 1u);
    EXPECT_EQ(day["entries"][0]["id"], e["id"]);
    EXPECT_EQ(day["entries"][0]["rank"], 1);
    EXPECT_TRUE(body_of(server->client()->Get("/api/entries?day=2026-12-22&top=5"))["entries"].empty());
    // A day that is no date is an error, not an empty table.
    EXPECT_EQ(server->client()->Get("/api/entries?day=yesterday")->status, 400);
    const auto page = server->client()->Get("/world?day=2026-12-23");
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("/world/watch/" + std::to_string(e["id"].get<long>())), std::string::npos);
}

TEST_F(StartsTest, EverySpellingOfOneGameIsOneEntryKeptInItsCanonicalForm) {
    const auto server = start(store_url());
    const std::string start_text = take_start(*server)["start"];
    const std::string log = testing::game_from_start(start_text);
    set_clock(3600);
    std::string crlf, blanks, commented, split;
    bool split_one = false;
    // Builds the other spellings line by line. It counts on the log ending in a newline, so that
    // the last step leaves `at` equal to the log's size.
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find('\n', at);
        const std::string l = log.substr(at, end - at);
        at = end + 1;
        crlf += l + "\r\n";
        blanks += l + "\n\n";
        commented += l + "\n# a note\n";
        // Splits the first wait longer than 1 into two with the same total: "wait 5" becomes "wait
        // 1" and "wait 4". A wait of 1 is passed over, as it would leave a "wait 0".
        if (!split_one && l.starts_with("wait ") && std::stol(l.substr(5)) > 1) {
            split += "wait 1\nwait " + std::to_string(std::stol(l.substr(5)) - 1) + "\n";
            split_one = true;
        } else {
            split += l + "\n";
        }
    }
    const std::vector<std::string> spellings = {log, crlf, blanks, commented, split};
    long id = 0;
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        SCOPED_TRACE(i);
        const auto r = send(*server, spellings[i]);
        ASSERT_TRUE(r);
        // Only the first spelling makes an entry; the others are answered with it.
        EXPECT_EQ(r->status, i == 0 ? 201 : 200) << r->body;
        if (i == 0) id = body_of(r)["id"];
        EXPECT_EQ(body_of(r)["id"], id);
    }
    EXPECT_EQ(body_of(server->client()->Get("/api/entries"))["entries"].size(), 1u);
    const std::string kept = body_of(server->client()->Get("/api/entries/" + std::to_string(id) + "/replay"))["log"];
    for (const auto& s : spellings) EXPECT_LE(kept.size(), s.size());
    // Notes begin with "# ". Header lines such as "#: start" have a colon after the sign and so do
    // not match.
    EXPECT_EQ(kept.find("# "), std::string::npos);
    EXPECT_EQ(verify_log(kept).verdict, VerifyReport::Verdict::agree);
}

TEST_F(StartsTest, AStartNotDealtHereOrPastItsLifeIsRefusedWithItsReason) {
    const auto server = start(store_url(), {"--start-life", "7200"});
    // A server on a store of its own, whose starts the first one must not take.
    const auto elsewhere = start(store_url("_elsewhere"));
    const std::string start_text = take_start(*server)["start"];
    const DealtStart dealt = *parse_dealt_start(start_text);
    // A searched game: a random state chosen offline, written into the
    // start the server dealt.
    DealtStart chosen = dealt;
    // Only the state differs; the other fields stay as the server dealt them.
    chosen.random_state = 1263882322;
    const std::string searched = testing::game_from_start(dealt_start_text(chosen));
    const std::string foreign = testing::game_from_start(take_start(*elsewhere)["start"]);
    const std::string fair = testing::game_from_start(start_text);
    // Changed in its first round: the refusal says where.
    std::string changed = fair;
    std::size_t at = changed.find("# game 1 begins");
    // Finds the third "enter" line after the game begins. Searching from at + 1 lets the newline
    // that ends one "enter" begin the next match, so lines that follow each other are counted too.
    // The insert at at + 1 puts the extra wait just before that line.
    for (int enters = 0; enters < 3; ++enters) at = changed.find("\nenter\n", at + 1);
    changed.insert(at + 1, "wait 1\n");
    // Late enough for a game to have been played and within the life of 7200, so the cases are
    // refused for what they hold and not for their time.
    set_clock(3600);
    struct Case {
        const char* what;
        std::string log;
        int status;
        const char* reason;
    };
    const Case cases[] = {
        {"a searched game with a chosen start", searched, 422, "another key"},
        {"a start of another table", foreign, 422, "another key"},
        {"a game changed in its first round", changed, 422, "at round 1, move "},
    };
    for (const Case& c : cases) {
        const auto r = send(*server, c.log);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
        EXPECT_NE(r->body.find(c.reason), std::string::npos) << c.what << ": " << r->body;
    }
    // Past the start's life.
    set_clock(7201);
    // This log has not been sent before and its start is unaltered; one second past the life of
    // 7200 is what refuses it.
    const auto late = send(*server, fair);
    EXPECT_EQ(late->status, 422) << late->body;
    EXPECT_NE(late->body.find("expired"), std::string::npos) << late->body;
    EXPECT_TRUE(body_of(server->client()->Get("/api/entries"))["entries"].empty());
}

TEST_F(StartsTest, ATableThatRequiresStartsRefusesEveryLogWithoutOneWithItsReason) {
    const auto server = start(store_url(), {"--require-starts"});
    // A game of the sim's own random state, with no start; the older form,
    // every poll since the program started and no state.
    const std::string plain = testing::play_game(dir_.path(), "plain", testing::placing_keys({1})).log;
    // A header and the keys, with neither a random state nor a start line.
    std::string older = "# kupra2: the key polls of a run of the game\n# game 1 begins\n";
    for (const std::string& l : testing::placing_keys({1})) older += l + "\n";
    const std::string dealt = take_start(*server)["start"];
    set_clock(3600);
    struct Case {
        const char* what;
        std::string log;
        const char* reason;
    };
    const Case cases[] = {
        {"a game with no start", plain, "carries no start"},
        {"a log of the older form", older, "older form"},
    };
    for (const Case& c : cases) {
        const auto r = send(*server, c.log);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, 422) << c.what << ": " << r->body;
        EXPECT_NE(r->body.find(c.reason), std::string::npos) << c.what << ": " << r->body;
    }
    // A dealt game still enters.
    EXPECT_EQ(send(*server, testing::game_from_start(dealt))->status, 201);
    EXPECT_EQ(body_of(server->client()->Get("/api/entries"))["entries"].size(), 1u);
}

TEST_F(StartsTest, AskingForAStartWrongOrTooOftenIsRefused) {
    const auto server = start(store_url(), {"--start-rate", "1", "--start-burst", "5"});
    struct Case {
        const char* what;
        std::string body;
        int status;
    };
    // As many cases as the burst allows, so each gets its own status and not 429. The too large
    // body is valid JSON padded with spaces, so its size alone is at fault.
    const Case cases[] = {
        {"not JSON", "daily", 400},
        {"not an object", "[true]", 400},
        {"a field no start has", R"({"random": 5})", 400},
        {"daily as a word", R"({"daily": "yes"})", 400},
        {"too large", "{\"daily\": true" + std::string(4000, ' ') + "}", 413},
    };
    for (const Case& c : cases) {
        const auto r = server->client()->Post("/api/starts", c.body, "application/json");
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->status, c.status) << c.what << ": " << r->body;
    }
    // Not JSON: another site's form.
    const auto form = server->client()->Post("/api/starts", "daily=true", "application/x-www-form-urlencoded");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 415) << form->body;
    // The burst is spent by the refused asks too; then one a minute.
    const auto more = server->client()->Post("/api/starts", "{}", "application/json");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->status, 429) << more->body;
    EXPECT_FALSE(more->get_header_value("Retry-After").empty());
    EXPECT_EQ(server->client()->Get("/api/starts")->status, 405);
}

TEST_F(StartsTest, TheDaysStartIsTheSameForEveryClientAndEveryServerOnTheStore) {
    const std::string url = store_url();
    const auto one = start(url);
    const auto two = start(url);
    const json a = body_of(one->client()->Get("/api/starts/daily"));
    const json b = body_of(two->client()->Get("/api/starts/daily"));
    // The whole answers are compared, not just the random state.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a["today"], "2026-12-23");
    const json d1 = take_start(*one, true), d2 = take_start(*two, true);
    EXPECT_EQ(d1["random"], a["random"]);
    EXPECT_EQ(d2["random"], a["random"]);
    EXPECT_EQ(d1["daily"], true);
    EXPECT_NE(d1["start"], d2["start"]);  // each game its own id
    // Another day, another state.
    set_clock(86400);
    EXPECT_NE(body_of(one->client()->Get("/api/starts/daily"))["random"], a["random"]);
    // A start dealt by one server is taken by the other, once.
    const std::string dealt = take_start(*one)["start"];
    const std::string log = testing::game_from_start(dealt);
    // An hour after the second deal, which was made at 86400.
    set_clock(86400 + 3600);
    EXPECT_EQ(send(*two, log)->status, 201);
    // The other server took the start, yet this one knows it is used: the use is kept in the
    // shared store. The 2 makes it a different game, which is why the answer is 409 and not 200.
    EXPECT_EQ(send(*one, testing::game_from_start(dealt, 2))->status, 409);
    EXPECT_EQ(body_of(one->client()->Get("/api/entries"))["entries"].size(), 1u);
}

}  // namespace
}  // namespace kupra2::world
