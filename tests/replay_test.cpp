// Record and replay as layers around a host: whole games played on the
// headless host through the recorder, each game's own log kept by the
// keeper, then played again from that log alone, to the same picture and
// the same outcome, and checked by verify_log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "front/high_scores.h"
#include "game/driver.h"
#include "game_dir.h"
#include "game_scripts.h"
#include "host/replay/game_log.h"
#include "host/replay/log_keeper.h"
#include "host/replay/player.h"
#include "host/replay/recorder.h"
#include "host/replay/scratch_dir.h"
#include "platform/safe_file.h"
#include "platform/screen.h"
#include "verify/verify.h"

namespace kupra2 {
namespace {

namespace fs = std::filesystem;
using world::verdict_name;
using world::verify_log;
using world::VerifyLimits;
using world::VerifyReport;

// One step right of the Ａ and Enter take a single Ｂ, and Esc ends the entry. The replay tests look
// for exactly this name in the reproduced result.
const Script name_entry = {"wait 300", "right", "enter", "esc"};  // "Ｂ"
const Script dismiss_the_table = {"wait 300", "enter"};
// Two steps down reach the end item of the title's menu. The polls waited first leave the title
// time to come up.
const Script title_then_end = {"wait 50", "down", "down", "enter"};

// Goes through the same parser as a key script file, so a test's script follows the same spelling
// rules. Each line is passed on as it stands, blanks included, which matters for a key such as
// "char  ", whose last character is the blank being typed.
std::vector<ScriptItem> items(const Script& s) {
    std::string text;
    for (const auto& l : s) text += l + "\n";
    std::istringstream in(text);
    return parse_key_script(in);
}

// Binary mode keeps CR LF and high bytes as they are on disk. A file that cannot be opened reads
// as an empty string, so a missing log shows up as a failed comparison and not as an exception.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The buffer gets its full size first, because compose_frame is handed a bare pointer and cannot
// grow it.
std::vector<std::uint32_t> picture(const Screen& d) {
    std::vector<std::uint32_t> f(Display::width * Display::height);
    compose_frame(d, f.data());
    return f;
}

// The headless host playing on from the screen whenever its script runs
// dry: moves until a round is lost (the columns shifted from game to game),
// through name entry when it comes and the table, then the next game from
// the title, and after `games` games the title's end item.
struct PlayingHost : HeadlessHost {
    // A fixed date makes the table entries of a run the same on any day. The test of best-players/
    // also finds the run's own entries by it.
    explicit PlayingHost(int games) : games_(games) { date = "2024-05-06"; }
    // The refill comes before the base class reads, since with stop_at_script_end set an empty
    // script would end the run. Every stage pushes something, so the run goes on until the program
    // itself ends it or max_polls is reached.
    std::string poll_key() override {
        if (keys_left() == 0) refill(text_layer_lines(screen_->text));
        return HeadlessHost::poll_key();
    }
    // Anything that is not a wait goes in by its key string. The scripts given to this host hold
    // nothing but waits and keys.
    void push(const Script& s) {
        for (const ScriptItem& i : items(s)) {
            if (i.kind == ScriptItem::wait)
                push_wait(i.count);
            else
                push_key(i.key_string);
        }
    }
    // A small state machine, stepped once each time the script is used up. Stage 0 starts a game
    // from the title, 1 plays moves and rounds, 2 passes name entry and the table, 3 picks the
    // title's end item and 4 idles until the program ends. It judges by the text on the screen at
    // that moment, so the scripts it pushes finish with waits or keys that bring the next screen
    // up.
    void refill(const std::vector<std::string>& text) {
        // Looks at one text row at a time, so a phrase has to stand whole within a row to be
        // found.
        auto shows = [&](const char* utf8) {
            for (const auto& l : text)
                if (l.find(utf8) != std::string::npos) return true;
            return false;
        };
        switch (stage_) {
            case 0:
                push({"enter"});
                stage_ = 1;
                break;
            case 1:
                if (shows("ＹＯＵ　ＬＯＳＥ")) {
                    // The second wait lets the screen after the lost round appear before stage 2
                    // looks for the letters of the name entry.
                    push({"wait 300", "enter", "wait 300"});
                    stage_ = 2;
                } else if (shows("ＹＯＵ　ＷＩＮ")) {
                    // A won round leads to another round of the same game, so the stage stays at
                    // 1.
                    push({"wait 300", "enter"});
                } else {
                    // Since 5 and 6 have no common factor, six moves in a row visit all six
                    // columns: with played_ at 0 and moves_ from 0 they are 0, 5, 4, 3, 2, 1.
                    // Adding played_ shifts the pattern by a column for each game finished.
                    const int col = (moves_++ * 5 + played_) % 6;
                    // The arrow keys move the selector relative to where it stands, so five lefts,
                    // enough to cross six columns, come before the `col` rights. The wait before
                    // Enter is 2, 3 or 4 polls depending on the game, which makes the games' poll
                    // counts differ. The 60 polls after it give the move time to play out before
                    // the screen is read again.
                    push(repeat("left", 5) + repeat("right", col) +
                         Script{"wait " + std::to_string(2 + played_ % 3), "enter", "wait 60"});
                }
                break;
            case 2:
                // The letters are on the screen only when the result took a place. Without them
                // the table comes straight away, and typing a name would send keys to the wrong
                // screen.
                push(shows("ＡＢＣＤＥＦ") ? name_entry + dismiss_the_table : dismiss_the_table);
                ++played_;
                // played_ has already been raised here: with three games to play, 1 and 2 go back
                // to the title and 3 goes on to the end item.
                stage_ = played_ < games_ ? 0 : 3;
                if (stage_ == 0) push({"wait 40"});
                break;
            case 3:
                push(title_then_end);
                stage_ = 4;
                break;
            // Keeps the script from running dry while the program shuts down, so that a run ends
            // by its own doing and not by the script's end.
            default: push({"wait 1000"}); break;
        }
    }
    int games_;
    // moves_ runs on through the whole session and is not set back between games.
    int stage_ = 0, moves_ = 0, played_ = 0;
};

// A run of `games` whole games in `dir`, recorded and kept.
struct Session {
    std::vector<GameRecord> records;
    // Runs parallel to `records`: the picture at index i belongs to the record at index i.
    std::vector<std::vector<std::uint32_t>> end_pictures;  // the screen as each game ended
    RunEnd::Kind end = RunEnd::stopped;
};
// Plays real games with four layers: the scripted host, the recorder around it, the platform on
// top of that, and the keeper that files each finished record. The callbacks hold references to
// locals of this function, so those locals are declared before the recorder that calls them.
Session play_session(const fs::path& dir, int games, const fs::path& session_log = {}) {
    Session out;
    int stamps = 0;
    LogKeeper::Config k;
    k.dir = dir;
    k.session = session_log;
    // The integer division gives calls 0 to 99 the same stamp, 2024-05-06-120010, and the next
    // hundred 2024-05-06-120011. Games of one session can therefore share a stamp, and their logs
    // must still be kept apart and in order.
    k.stamp = [&stamps] { return "2024-05-06-1200" + std::to_string(10 + stamps++ / 100); };
    // No warning is expected in these sessions, so one from the keeper fails the test that is
    // running.
    k.warn = [](const std::string& w) { ADD_FAILURE() << w; };
    std::error_code ec;
    // The overload with an error code does not throw for a missing table. In that case the mode
    // stays at the keeper's default; otherwise the logs get the table's own read, write and
    // execute bits.
    const fs::perms table_perms = fs::status(dir / high_score_file, ec).permissions();
    if (!ec && fs::exists(dir / high_score_file)) k.mode = static_cast<unsigned>(table_perms & fs::perms::all);
    LogKeeper keeper(std::move(k));
    PlayingHost host(games);
    host.stop_at_script_end = true;
    // A bound for a session that never reaches the end item. Such a run stops without the credits
    // instead of hanging.
    host.max_polls = 5'000'000;
    // The recorder needs its callbacks before a Platform can be built on it, and one callback
    // needs the platform's screen. The pointer closes that circle: it is set right after
    // construction, before the program runs and a game can be logged.
    Platform* platform = nullptr;
    RecordingLayer::Config c;
    // Reads the file at the moment it is asked, so a later game gets the table an earlier one
    // saved. No file gives nullopt, which is not the same as a table that is empty.
    c.read_table = [dir]() -> std::optional<std::string> {
        if (!fs::exists(dir / high_score_file)) return std::nullopt;
        return read(dir / high_score_file);
    };
    c.game_logged = [&](const GameRecord& r) {
        out.records.push_back(r);
        // The picture has to be taken inside the callback, because the next title draws over the
        // screen the game ended on.
        out.end_pictures.push_back(picture(platform->screen));
        keeper.keep(r);
    };
    RecordingLayer recorder(host, std::move(c));
    Platform pf(recorder, dir);
    platform = &pf;
    std::ostringstream credits;
    pf.set_output(credits);
    Game g(pf);
    out.end = run_program(pf, g).kind;
    // Comes before `out` is returned, so that a record handed over at this point still reaches the
    // session.
    recorder.finish();
    return out;
}

// A log played again in a scratch directory of its own.
struct Replayed {
    std::vector<std::uint32_t> screen;
    // Stays empty when the replay did not come to an outcome, so tests check it before they look
    // inside.
    std::optional<GameEnd> reproduced;
    std::string mismatch;
    RunEnd::Kind end = RunEnd::stopped;
    // Seconds paced on the inner host, beneath the replay layer, and so after the speed has been
    // applied.
    double paced = 0;
};
// Sets up what the log says the game began with, the table and the random state, and then runs the
// real program on a layer that feeds it the logged polls. `host_keys` go to the inner host, as if
// typed by someone watching the replay.
Replayed replay(const std::string& text, const Script& host_keys = {}, int speed = 1) {
    GameLog log = parse_game_log(text);
    ScratchDir scratch;
    // The table must be on disk before the program runs, since the game reads it from its
    // directory. A log without one leaves the directory empty.
    if (log.start && log.start->table)
        std::ofstream(scratch.path / high_score_file, std::ios::binary) << *log.start->table;
    // Copied out first, because the log itself is moved into the replay layer below and the random
    // state is still needed after that.
    const std::optional<GameLogStart> start = log.start;
    HeadlessHost inner(items(host_keys));
    ReplayLayer host(inner, std::move(log), ReplayLayer::Options{true, speed});
    Platform pf(host, scratch.path);
    if (start) pf.set_random_state(start->random_state);
    std::ostringstream credits;
    pf.set_output(credits);
    Game g(pf);
    RunOptions options;
    // Ends the run with RunEnd::games once the log's games are played. Without the limit the
    // program would go back to the title and ask for keys the log does not hold.
    options.max_games = host.games();
    Replayed r;
    r.end = run_program(pf, g, options).kind;
    r.screen = picture(pf.screen);
    r.reproduced = host.reproduced();
    r.mismatch = host.mismatch();
    r.paced = inner.paced_seconds;
    return r;
}

// A low table, so that every game's result takes a place.
std::string low_table() {
    auto low = shipped_high_scores();
    // Only the scores change; the rest of the shipped entries stays as it is.
    for (auto& e : low) e.score = 10;
    return high_scores_file_text(low);
}

// One session of three games, after which each log is replayed in a fresh directory. Nothing but
// the log can carry the table, the day or the random state over, so a log that left one of them
// out would give another picture or outcome.
TEST(Replay, EachGameReplaysFromItsOwnLogToTheSamePictureAndOutcome) {
    GameDir game;
    game.write_bytes(low_table());
    // A private table: the logs, which hold its records, are as private.
    fs::permissions(game.dir / high_score_file, fs::perms::owner_read | fs::perms::owner_write);
    const Session s = play_session(game.dir, 3, game.dir / "session.keys");
    ASSERT_EQ(s.records.size(), 3u);
    EXPECT_EQ(s.end, RunEnd::credits);
    std::string all;
    for (std::size_t i = 0; i < s.records.size(); ++i) {
        const GameRecord& r = s.records[i];
        SCOPED_TRACE("game " + std::to_string(r.number));
        ASSERT_TRUE(r.end);
        // A place of 0 means the result did not enter the table. The low table is there so that
        // this does not happen and the name entry is tested too.
        EXPECT_GT(r.end->place, 0);
        const Replayed again = replay(r.log);
        // The session ended through the title's end item, with the credits; the replay ends
        // because its one game is over.
        EXPECT_EQ(again.end, RunEnd::games);
        // Compared inside EXPECT_TRUE so that a failure prints a sentence and not two whole frames
        // of pixels.
        EXPECT_TRUE(again.screen == s.end_pictures[i]) << "the replay's last picture differs";
        ASSERT_TRUE(again.reproduced);
        EXPECT_EQ(again.mismatch, "");
        EXPECT_EQ(again.reproduced->table_after, r.end->table_after);
        const VerifyReport v = verify_log(r.log);
        EXPECT_EQ(v.verdict, VerifyReport::Verdict::agree) << v.detail;
        ASSERT_TRUE(v.recorded && v.reproduced);
        EXPECT_EQ(v.reproduced->score, static_cast<long>(r.end->score));
        EXPECT_EQ(v.reproduced->name, "Ｂ");
        EXPECT_EQ(v.reproduced->date, "2024-05-06");
        all += r.log;
    }
    // The session's log is the games' logs one after another, and plays its
    // last game; the last game's log is the last game's alone.
    EXPECT_EQ(read(game.dir / "session.keys"), all);
    EXPECT_EQ(verify_log(all).verdict, VerifyReport::Verdict::agree);
    EXPECT_EQ(read(game.dir / LogKeeper::last_game_file), s.records.back().log);
    // One file of each kind the keeper writes. The bits must match exactly: a log readable by
    // others would show the records of a table that is not. at(0) throws when a folder is empty,
    // which fails the test as well.
    for (const fs::path& p : {game.dir / "session.keys", game.dir / LogKeeper::last_game_file,
                              LogKeeper::logs_in(game.dir / LogKeeper::recent_folder).at(0),
                              LogKeeper::logs_in(game.dir / LogKeeper::best_players_folder).at(0)})
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << p;
    // Later games found the tables the earlier ones saved.
    const GameLog second = parse_game_log(s.records[1].log);
    ASSERT_TRUE(second.start && second.start->table);
    EXPECT_EQ(*second.start->table, s.records[0].end->table_after);
    // The random source runs on from game to game, so a later game can be replayed alone only
    // because its log holds its own state.
    EXPECT_NE(second.start->random_state, parse_game_log(s.records[0].log).start->random_state);
}

// A log changed line by line: what the check says of it.
TEST(Replay, TheCheckNamesWhatIsWrongWithALog) {
    GameDir game;
    const Session s = play_session(game.dir, 1);
    ASSERT_EQ(s.records.size(), 1u);
    const std::string log = s.records[0].log;
    // Replaces the whole of the first line that begins with `starts`. The newline put before the
    // search text ties the match to the start of a line, so the line wanted must not be the log's
    // first. `with` needs no newline, since the old one is kept.
    auto replace_line = [&](const std::string& starts, const std::string& with) {
        const std::size_t at = log.find("\n" + starts) + 1;
        const std::size_t end = log.find('\n', at);
        return log.substr(0, at) + with + log.substr(end);
    };
    const GameEnd& ended = *s.records[0].end;
    // The cases below alter the place, the name and the saved table, so they need a game that took
    // a place.
    ASSERT_GT(ended.place, 0);
    const std::string score = std::to_string(static_cast<long>(ended.score));
    const std::string rounds = std::to_string(static_cast<long>(ended.rounds));
    const std::string place = std::to_string(ended.place);
    // Always another place within 1 to 10: 3 becomes 4, and 10 becomes 1.
    const std::string other_place = std::to_string(ended.place % 10 + 1);
    using V = VerifyReport::Verdict;
    struct Case {
        const char* what;
        std::string log;
        VerifyLimits limits;
        V verdict;
        // A piece of text the report's detail must contain. An empty one is found in any detail,
        // so it checks nothing beyond the verdict.
        std::string detail;
    };
    // Most cases change one thing in a log that agrees. Putting a 1 before the score turns 500
    // into 1500, which leaves the line well formed and still wrong. The last three keep the log as
    // it is and tighten one limit each: 100 for the size, 1000 for the polls and 0 for the CPU
    // time, with the other two left roomy.
    const Case cases[] = {
        {"as kept", log, {}, V::agree, ""},
        {"another score",
         replace_line("#: end ", "#: end score 1" + score + " rounds " + rounds + " place " + place),
         {},
         V::mismatch,
         "score " + score + ", the log says 1" + score},
        {"another place",
         replace_line("#: end ", "#: end score " + score + " rounds " + rounds + " place " + other_place),
         {},
         V::mismatch,
         "place " + place + ", the log says " + other_place},
        {"another name", replace_line("#: name ", "#: name Ａ"), {}, V::mismatch, "name"},
        {"another table saved",
         replace_line("#: table-after ", "#: table-after " + base64_encode(low_table())),
         {},
         V::mismatch,
         "table"},
        {"another table found",
         replace_line("#: table ", "#: table " + base64_encode(low_table())),
         {},
         V::mismatch,
         "place"},
        {"another random state", replace_line("#: random ", "#: random 12345"), {}, V::no_game, "polls ran out"},
        {"no outcome", log.substr(0, log.find("#: end ")), {}, V::no_outcome, ""},
        {"cut short", log.substr(0, log.find("wait", log.size() / 2)), {}, V::no_game, ""},
        {"a line no log has", replace_line("#: random ", "#: random x"), {}, V::malformed, "random"},
        {"a key no script has", replace_line("enter", "jump"), {}, V::malformed, "jump"},
        {"too large", log, {100, 20'000'000, 10}, V::too_large, ""},
        {"too many polls", log, {4u << 20, 1000, 10}, V::too_long, "polls"},
        {"too much CPU", log, {4u << 20, 20'000'000, 0}, V::too_long, "CPU"},
    };
    for (const Case& c : cases) {
        // No table is passed beside the log, so the check has to use the one recorded in it.
        const VerifyReport r = verify_log(c.log, std::nullopt, c.limits);
        EXPECT_EQ(r.verdict, c.verdict) << c.what << ": " << verdict_name(r.verdict) << ": " << r.detail;
        EXPECT_NE(r.detail.find(c.detail), std::string::npos) << c.what << ": " << r.detail;
    }
}

// Every replay takes at most the same number of polls, the page's as the
// checks': a log asking for more is refused before it plays, and the
// sentence says the one limit.
TEST(Replay, ALogAskingForMorePollsThanTheOneLimitIsPast) {
    struct Case {
        const char* log;
        long long polls;
    };
    // A key costs one poll and a wait its count: 30 and 1 make 31. 19999999 and 1 make exactly the
    // limit, which is still allowed, and one poll more is past it. The last sum, 4000000000, does
    // not fit in a signed 32-bit number, so the count has to be kept in a wider one.
    const Case cases[] = {
        {"enter\nwait 30\n", 31},
        {"wait 19999999\nenter\n", 20'000'000},
        {"wait 20000000\nenter\n", 20'000'001},
        {"wait 2000000000\n", 2'000'000'000},
        {"wait 2000000000\nwait 2000000000\n", 4'000'000'000},
    };
    for (const Case& c : cases) {
        const long long polls = polls_asked(parse_game_log(c.log));
        EXPECT_EQ(polls, c.polls) << c.log;
        EXPECT_EQ(polls > max_replay_polls, c.polls > 20'000'000) << c.log;
    }
    EXPECT_EQ(VerifyLimits{}.max_polls, max_replay_polls);
    EXPECT_EQ(replay_past_polls(max_replay_polls), "the replay takes more than 20000000 polls");
}

// The ten-round game kept with the tests, played through the recorder:
// its log as the recorder writes it now, with a check at each round's end.
std::string checked_ten_round_log() {
    // The path comes from the build's source directory, so the test does not depend on where it is
    // started.
    const GameLog kept = parse_game_log(read(fs::path(KUPRA2_SOURCE_DIR) / "tests/replays/game-10-rounds.keys"));
    ScratchDir scratch;
    if (kept.start->table) scratch.put(high_score_file, *kept.start->table, high_score_file);
    // The kept keys are played as plain input on a headless host, not through the replay layer, so
    // the recorder sees a run as if it were being played now and writes a new log of it.
    HeadlessHost inner(kept.items);
    inner.stop_at_script_end = true;
    // The day and, further down, the random state are taken from the kept log. With others the
    // same keys would lead to a different log.
    inner.date = kept.start->today;
    std::string out;
    RecordingLayer::Config c;
    c.read_table = [&] { return kept.start->table; };
    c.game_logged = [&](const GameRecord& r) {
        // A game without an end is not taken. The function then returns an empty text, and the
        // tests that use it fail at their first check.
        if (r.end) out = r.log;
    };
    RecordingLayer recorder(inner, std::move(c));
    Platform pf(recorder, scratch.path);
    pf.set_random_state(kept.start->random_state);
    std::ostringstream credits;
    pf.set_output(credits);
    Game g(pf);
    RunOptions options;
    options.max_games = 1;
    run_program(pf, g, options);
    return out;
}

// Lines of a text, and back.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    // getline drops the newlines, and joined() puts one after every line, so the two together give
    // back a text that ends in a newline unchanged.
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}
// Where round `round`'s check line is (the line before the first round's
// polls for round 0).
std::size_t check_at(const std::vector<std::string>& lines, int round) {
    // The blank after the number keeps round 1 from matching the line of round 10. Round 0 stands
    // for the marker line, so that "after the check of round - 1" works for the first round too.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (round == 0 ? lines[i] == "# game 1 begins"
                       : lines[i].starts_with("#: check round " + std::to_string(round) + " "))
            return i;
    // The failure is reported here, and 0 is returned so that callers still index a real line.
    ADD_FAILURE() << "no check of round " << round;
    return 0;
}

// Changes the log of a ten-round game in one round at a time. The checks must name the round where
// the game and the log part, not just report a different result at the end.
TEST(Replay, ALogKeepsEachRoundsCheckAndAChangeIsFoundAtItsRound) {
    const std::string log = checked_ten_round_log();
    const std::vector<std::string> lines = split_lines(log);
    ASSERT_EQ(parse_game_log(log).checks.size(), 10u);
    EXPECT_EQ(verify_log(log).verdict, VerifyReport::Verdict::agree) << verify_log(log).detail;

    // One poll more before the third Enter of a round: the random draws,
    // and so the computer's moves, go another way from there.
    auto one_more_poll_in = [&](int round) {
        std::vector<std::string> l = lines;
        int enters = 0;
        // For round 3 the search begins on the line after round 2's check. The counter goes up
        // only on lines that are exactly "enter", and the extra wait goes in front of the third of
        // them.
        for (std::size_t i = check_at(l, round - 1) + 1; i < l.size(); ++i)
            if (l[i] == "enter" && ++enters == 3) {
                l.insert(l.begin() + static_cast<long>(i), "wait 1");
                break;
            }
        return joined(l);
    };
    // The score a check says, made another.
    auto check_score_changed = [&](int round) {
        std::vector<std::string> l = lines;
        std::string& c = l[check_at(l, round)];
        // 7 is the length of " score ", so `at` is the first digit, and a score of 250 would
        // become 1250.
        const std::size_t at = c.find(" score ") + 7;
        c.insert(at, "1");
        return joined(l);
    };
    // With round 3's line gone, the next check in the log belongs to round 4, and the difference
    // has to be reported at round 3.
    auto check_left_out = [&](int round) {
        std::vector<std::string> l = lines;
        l.erase(l.begin() + static_cast<long>(check_at(l, round)));
        return joined(l);
    };
    // Index 2 is round 3, and two elements of `moves` make up one move. A wrong score in a check
    // shows when the round is over, so the divergence is expected at the round's last move.
    const int moves_in_round_3 = static_cast<int>(parse_game_log(log).checks[2].moves.size() / 2);
    struct Case {
        const char* what;
        std::string log;
        int round, move;  // move 0: any
    };
    const Case cases[] = {
        {"a poll more in round 1", one_more_poll_in(1), 1, 0},
        {"a poll more in round 3", one_more_poll_in(3), 3, 0},
        {"a poll more in round 9", one_more_poll_in(9), 9, 0},
        {"round 3's check says another score", check_score_changed(3), 3, moves_in_round_3},
        {"round 3's check left out", check_left_out(3), 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const VerifyReport r = verify_log(c.log);
        EXPECT_EQ(r.verdict, VerifyReport::Verdict::mismatch) << r.detail;
        // An assertion, because the lines after it look inside the optional.
        ASSERT_TRUE(r.divergence) << r.detail;
        EXPECT_EQ(r.divergence->round, c.round) << divergence_words(*r.divergence);
        if (c.move > 0) {
            EXPECT_EQ(r.divergence->move, c.move) << divergence_words(*r.divergence);
        }
        EXPECT_NE(r.detail.find("at round " + std::to_string(c.round) + ", move "), std::string::npos) << r.detail;
    }

    // Without its checks the log plays as one of the older kind; cut
    // before its end, it checks the rounds it holds.
    std::vector<std::string> unchecked;
    for (const auto& l : lines)
        if (!l.starts_with("#: check ")) unchecked.push_back(l);
    EXPECT_EQ(verify_log(joined(unchecked)).verdict, VerifyReport::Verdict::agree);
    // Keeps round 5's check and the 19 lines after it, so the log stops with a later round under
    // way. The five checks it holds agree, which is why no divergence is reported though no game
    // was finished.
    const std::vector<std::string> cut(lines.begin(), lines.begin() + static_cast<long>(check_at(lines, 5) + 20));
    const VerifyReport partly = verify_log(joined(cut));
    EXPECT_EQ(partly.verdict, VerifyReport::Verdict::no_game) << partly.detail;
    EXPECT_FALSE(partly.divergence) << partly.detail;
    // A check no recorder writes.
    std::vector<std::string> odd = lines;
    odd[check_at(odd, 2)] += " more";
    // A check line with an extra word is refused as malformed when the log is read, before it
    // could count as a mismatch.
    EXPECT_EQ(verify_log(joined(odd)).verdict, VerifyReport::Verdict::malformed);
}

// Spellings of one game that the logs' reader takes alike: line ends,
// blank lines, comments, a wait written as two, another game before it.
std::vector<std::pair<std::string, std::string>> spellings_of(const std::string& log, const std::string& game_before) {
    std::string crlf, blanks, commented, split;
    for (const std::string& l : split_lines(log)) {
        crlf += l + "\r\n";
        blanks += l + "\n\n";
        commented += l + "\n# a note of the player's\n";
        // The first line and waits shorter than 2 go through unchanged, as "wait 1" would split
        // into a wait of 0. "wait 30" becomes "wait 29" and "wait 1", the same 30 polls. The
        // number is read only once the line is known to begin with "wait ".
        if (split.empty() || !l.starts_with("wait ") || std::stol(l.substr(5)) < 2) {
            split += l + "\n";
        } else {
            const long n = std::stol(l.substr(5));
            split += "wait " + std::to_string(n - 1) + "\nwait 1\n";
        }
    }
    return {{"as written", log},          {"with CRLF line ends", crlf}, {"with blank lines", blanks},
            {"with comments", commented}, {"with split waits", split},   {"after another game", game_before + log}};
}

// Two logs of one game must be recognisable as the same game however they are written. The
// canonical form is therefore compared over several spellings, and must also play to the same
// outcome.
TEST(Replay, EverySpellingOfAGameHasOneCanonicalFormNoLargerThanTheGame) {
    const std::string log = checked_ten_round_log();
    GameDir game;
    const Session other = play_session(game.dir, 1);
    ASSERT_EQ(other.records.size(), 1u);
    const GameLog parsed = parse_game_log(log);
    const VerifyReport played = verify_log(log);
    ASSERT_EQ(played.verdict, VerifyReport::Verdict::agree);
    const std::string canonical = canonical_game_log(parsed);
    // The game's own polls are the ones it read to its end.
    EXPECT_EQ(canonical_game_log(parsed, played.polls_read), canonical);
    for (const auto& [what, text] : spellings_of(log, other.records[0].log)) {
        SCOPED_TRACE(what);
        const GameLog again = parse_game_log(text);
        EXPECT_EQ(canonical_game_log(again), canonical);
        // Holds against each spelling, the log as written included, so a size limit that a log has
        // passed is not broken by its canonical form.
        EXPECT_LE(canonical.size(), text.size());
    }
    // The canonical form plays the same game, to the same outcome.
    const VerifyReport canon = verify_log(canonical + game_end_lines(*parsed.outcome));
    EXPECT_EQ(canon.verdict, VerifyReport::Verdict::agree) << canon.detail;
    EXPECT_EQ(canon.polls_read, played.polls_read);
    // Polls after the game's end are none of it.
    const GameLog padded = parse_game_log(canonical + "wait 500\nenter\nwait 7\n");
    // The lines added ask for 500 + 1 + 7 polls after the game is over. Without a poll count they
    // become part of the form; cut at the polls the game really read, they drop out again.
    EXPECT_NE(canonical_game_log(padded), canonical);
    EXPECT_EQ(canonical_game_log(padded, played.polls_read), canonical);
    // Another game is another form.
    EXPECT_NE(canonical_game_log(parse_game_log(other.records[0].log)), canonical);
    // The older form has no start to give it one.
    EXPECT_THROW(canonical_game_log(parse_game_log("# game 1 begins\nenter\n")), std::invalid_argument);
}

// Built by hand and not through play_session, because the recorder needs a take_start callback
// here.
TEST(Replay, EachTitleBeginsFromTheStartItTakesAndItsGamesLogRecordsIt) {
    GameDir game;
    game.write_bytes(low_table());
    // Two starts for two titles, then none: the third title plays on from
    // the random source as it stands.
    std::vector<std::string> starts;
    // The remainders by 7 give the two starts different days, 2031-06-15 and 2031-04-15. Neither
    // is the host's date, so a log that took the wrong day is noticed.
    for (std::uint32_t r : {1234567u, 7654321u}) {
        DealtStart d;
        d.id = "00c0ffee" + std::to_string(r);
        d.random_state = r;
        d.today = "2031-0" + std::to_string(r % 7 + 1) + "-15";
        d.issued = 1'900'000'000;
        d.signature = std::string(64, 'a');
        starts.push_back(dealt_start_text(d));
    }
    std::size_t taken = 0;
    std::vector<GameRecord> records;
    PlayingHost host(3);
    host.stop_at_script_end = true;
    host.max_polls = 5'000'000;
    RecordingLayer::Config c;
    c.read_table = [&] { return std::optional<std::string>(read(game.dir / high_score_file)); };
    c.game_logged = [&](const GameRecord& r) { records.push_back(r); };
    c.take_start = [&]() -> std::optional<std::string> {
        // Hands out the starts in order, one for each call. The third call finds none left and
        // returns nullopt.
        if (taken < starts.size()) return starts[taken++];
        return std::nullopt;
    };
    RecordingLayer recorder(host, std::move(c));
    Platform pf(recorder, game.dir);
    std::ostringstream credits;
    pf.set_output(credits);
    Game g(pf);
    run_program(pf, g);
    recorder.finish();
    ASSERT_EQ(records.size(), 3u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const GameLog log = parse_game_log(records[i].log);
        const VerifyReport v = verify_log(records[i].log);
        EXPECT_EQ(v.verdict, VerifyReport::Verdict::agree) << v.detail;
        if (i < starts.size()) {
            const DealtStart d = *parse_dealt_start(starts[i]);
            ASSERT_TRUE(log.start->dealt);
            // The log keeps the start's text character for character and not a rewritten version
            // of it.
            EXPECT_EQ(*log.start->dealt, starts[i]);
            EXPECT_EQ(log.start->random_state, d.random_state);
            // The game takes the start's day, not the host's.
            EXPECT_EQ(log.start->today, d.today);
            ASSERT_TRUE(v.reproduced);
            EXPECT_EQ(v.reproduced->date, d.today);
        } else {
            EXPECT_FALSE(log.start->dealt);
            EXPECT_EQ(log.start->today, "2024-05-06");
        }
    }
}

// Reads one good text, writes it back unchanged, and then refuses variants of it that differ in a
// single respect.
TEST(Replay, AStartsTextHasOneSpellingAndNothingElseReadsAsOne) {
    const std::string sig(64, 'b');
    const std::string good =
        "id=0123456789abcdef random=4294967295 today=2027-01-05 issued=1799128812 kind=daily sig=" + sig;
    const auto d = parse_dealt_start(good);
    ASSERT_TRUE(d);
    // The largest value 32 bits can hold; the bad texts include the next one up, 4294967296.
    EXPECT_EQ(d->random_state, 4294967295u);
    EXPECT_TRUE(d->daily);
    EXPECT_EQ(dealt_start_text(*d), good);
    // One newline at the end is accepted, though the text written back has none.
    EXPECT_TRUE(parse_dealt_start(good + "\n"));
    // The 19 characters cut off for the capitals case are "id=" and the 16 digits. The leading
    // zero, the other order and the double blank carry the same values as a valid text, and are
    // refused so that a start can be written in one way only.
    const std::string bad[] = {
        "",
        good.substr(0, good.size() - 1),                                     // a short signature
        good + " more",                                                      // a field more
        "id=0123456789ABCDEF" + good.substr(19),                             // capitals
        "id=0123 random=1 today=2027-01-05 issued=1 kind=dealt sig=" + sig,  // a short id
        "id=0123456789abcdef random=4294967296 today=2027-01-05 issued=1 kind=dealt sig=" + sig,
        "id=0123456789abcdef random=1 today=2027-1-05 issued=1 kind=dealt sig=" + sig,
        "id=0123456789abcdef random=1 today=2027-01-05 issued=-1 kind=dealt sig=" + sig,
        "id=0123456789abcdef random=1 today=2027-01-05 issued=1 kind=chosen sig=" + sig,
        "id=0123456789abcdef random=01 today=2027-01-05 issued=1 kind=dealt sig=" + sig,  // another spelling
        "random=1 id=0123456789abcdef today=2027-01-05 issued=1 kind=dealt sig=" + sig,   // another order
        "id=0123456789abcdef  random=1 today=2027-01-05 issued=1 kind=dealt sig=" + sig,  // two blanks
        std::string(300, 'a'),
    };
    for (const std::string& b : bad) EXPECT_FALSE(parse_dealt_start(b)) << b;
    // In a log, a start that is not the game's own state is refused.
    std::string log = "#: game 1\n#: random 5\n#: today 2027-01-05\n#: table none\n#: start " + good + "\nenter\n";
    // The log says random 5 while the start in it says 4294967295. Once the two agree, the same
    // log is read without complaint.
    EXPECT_THROW(parse_game_log(log), std::runtime_error);
    const std::size_t at = log.find("random 5");
    // 8 is the length of "random 5". The search cannot hit the start's own field, which is written
    // with an equals sign.
    log.replace(at, 8, "random 4294967295");
    EXPECT_NO_THROW(parse_game_log(log));
}

TEST(Replay, ALogOfTheOlderFormPlaysFromTheTableBesideIt) {
    // Every poll from the program's start and the marker of each game; no
    // state and no outcome.
    Script old = {"# kupra2: the key polls of a run of the game", "# game 1 begins"};
    // Covers a lost round, the waits after it, the name and the table, so the game comes to its
    // end and gives an outcome though the log states none.
    old = old + lost_round() + past_the_key_wait + name_entry + dismiss_the_table;
    std::string text;
    for (const auto& l : old) text += l + "\n";
    const VerifyReport r = verify_log(text, low_table());
    EXPECT_EQ(r.verdict, VerifyReport::Verdict::no_outcome) << r.detail;
    ASSERT_TRUE(r.reproduced);
    EXPECT_EQ(r.reproduced->score, lost_score);
    EXPECT_EQ(r.reproduced->place, 1);  // in a table of tens
    // The log holds no outcome, so there is nothing to compare with; the reproduced result is
    // still reported.
    EXPECT_FALSE(r.recorded);
}

TEST(Replay, TheHostsKeysPauseAndSpeedTheReplayAndNeverReachTheGame) {
    GameDir game;
    const Session s = play_session(game.dir, 1);
    ASSERT_EQ(s.records.size(), 1u);
    // The same log replayed with no keys from the host is the measure for the picture and the time
    // of the other two runs.
    const Replayed plain = replay(s.records[0].log);
    // Game keys typed into the replay, a pause held for a while, and x4.
    const Replayed steered = replay(s.records[0].log,
                                    {"enter", "left", "wait 50", "char  ", "wait 300", "enter", "down", "char  ",
                                     "wait 20", "char 4", "wait 100", "right", "enter"});
    EXPECT_EQ(steered.mismatch, "");
    EXPECT_TRUE(steered.screen == plain.screen);
    ASSERT_TRUE(steered.reproduced);
    EXPECT_EQ(steered.reproduced->table_after, s.records[0].end->table_after);
    // From x4 on the game's pauses reach the host a quarter as long.
    EXPECT_LT(steered.paced, plain.paced * 0.6);
    // Here the speed holds from the first poll, so the whole time is an eighth of the plain one,
    // with a small allowance for rounding. The steered run played its beginning at normal speed,
    // hence its looser bound.
    const Replayed fast = replay(s.records[0].log, {}, 8);
    EXPECT_NEAR(fast.paced, plain.paced / 8, 1e-6);
    EXPECT_TRUE(fast.screen == plain.screen);
}

// 25 games are five more than recent/ holds, so both the trimming of old logs and the order of the
// kept ones can be seen.
TEST(Replay, RecentKeepsTheLastTwentyAndBestPlayersTheGamesInTheTable) {
    GameDir game;
    const Session s = play_session(game.dir, 25);
    ASSERT_EQ(s.records.size(), 25u);
    const std::vector<fs::path> recent = LogKeeper::logs_in(game.dir / LogKeeper::recent_folder);
    ASSERT_EQ(recent.size(), 20u);
    // The five oldest logs are gone and the rest stand oldest first: recent[0] is the sixth game
    // and recent[19] the last.
    for (std::size_t i = 0; i < recent.size(); ++i) EXPECT_EQ(read(recent[i]), s.records[i + 5].log);

    // Every log in best-players/ is of an entry in the table now, and every
    // entry a game of the run placed has its log.
    const std::string table = game.read_bytes();
    // Each entry is stored with its newline, and the loop counts on the table's last line having
    // one too.
    std::vector<std::string> entries;
    for (std::size_t at = 0; at < table.size();) {
        const std::size_t end = table.find('\n', at) + 1;
        entries.push_back(table.substr(at, end - at));
        at = end;
    }
    int placed_in_table = 0;
    // The run's date marks the entries its games placed, and each comparison adds 0 or 1.
    for (const auto& e : entries) placed_in_table += e.find("2024-05-06") != std::string::npos;
    const std::vector<fs::path> best = LogKeeper::logs_in(game.dir / LogKeeper::best_players_folder);
    EXPECT_EQ(static_cast<int>(best.size()), placed_in_table);
    int placing_games = 0;
    // A game that placed may have been pushed out of the table later, so this count can be larger
    // than the number of entries now there.
    for (const auto& r : s.records) placing_games += r.end && r.end->place > 0;
    EXPECT_GT(placing_games, placed_in_table) << "no entry ever left the table: the test shows nothing";
    for (const fs::path& p : best) {
        const GameLog log = parse_game_log(read(p));
        ASSERT_TRUE(log.outcome);
        const std::string& after = log.outcome->table_after;
        std::size_t at = 0;
        // Steps over one newline fewer than the place, so place 1 starts at 0 and place 3 skips
        // two lines. The entry is cut with its newline, to compare with the ones split above.
        for (int k = 1; k < log.outcome->place; ++k) at = after.find('\n', at) + 1;
        const std::string entry = after.substr(at, after.find('\n', at) + 1 - at);
        EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << p;
    }
}

TEST(Replay, ARunThatPlaysNoGameKeepsTheLastGamesLog) {
    GameDir game;
    // The content is no valid log on purpose: if the file were rewritten in any way, the
    // comparison at the end would show it.
    game.write_bytes("the game before\n", LogKeeper::last_game_file);
    PlayingHost host(0);
    host.push(title_then_end);
    // A new host would begin at stage 0 and start a game whatever its count says. The end keys are
    // pushed by hand, and stage 4 keeps refill() to plain waits after them.
    host.stage_ = 4;
    int logged = 0;
    RecordingLayer recorder(host, {{}, [&](const GameRecord&) { ++logged; }});
    Platform pf(recorder, game.dir);
    std::ostringstream credits;
    pf.set_output(credits);
    Game g(pf);
    EXPECT_EQ(run_program(pf, g).kind, RunEnd::credits);
    recorder.finish();
    EXPECT_EQ(logged, 0);
    EXPECT_EQ(game.read_bytes(LogKeeper::last_game_file), "the game before\n");
}

TEST(Replay, AGameQuitMidwayIsLoggedWithItsQuitKeyAndNoOutcome) {
    GameDir game;
    // The first Enter is the title's start item and comes before the game's marker, so the part of
    // the log compared below begins with the 30 polls.
    HeadlessHost host(items({"enter", "wait 30", "right", "wait 5", "quit"}));
    host.stop_at_script_end = true;
    std::vector<GameRecord> logged;
    RecordingLayer recorder(host, {{}, [&](const GameRecord& r) { logged.push_back(r); }});
    Platform pf(recorder, game.dir);
    std::ostringstream credits;
    pf.set_output(credits);
    Game g(pf);
    EXPECT_EQ(run_program(pf, g).kind, RunEnd::credits);
    recorder.finish();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_FALSE(logged[0].end);
    const std::string& log = logged[0].log;
    // Compares everything up to the log's end, so no outcome lines may follow the quit key.
    EXPECT_EQ(log.substr(log.find("# game 1 begins")), "# game 1 begins\nwait 30\nright\nwait 5\nquit\n");
    EXPECT_EQ(replay(log).end, RunEnd::credits);
}

// Eight threads share four logs, so each log is checked by two of them, and state shared between
// checks could show up as a wrong verdict or score.
TEST(Replay, LogsAreCheckedOnManyThreadsAtOnce) {
    GameDir game;
    game.write_bytes(low_table());
    const Session s = play_session(game.dir, 4);
    ASSERT_EQ(s.records.size(), 4u);
    // Sized before the threads start and never resized. Each thread writes its own element, with
    // its index captured by value, so no lock is needed; the results are read after all threads
    // have been joined.
    std::vector<VerifyReport> reports(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < reports.size(); ++i)
        threads.emplace_back([&, i] { reports[i] = verify_log(s.records[i % 4].log); });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].verdict, VerifyReport::Verdict::agree) << reports[i].detail;
        ASSERT_TRUE(reports[i].reproduced);
        EXPECT_EQ(reports[i].reproduced->score, static_cast<long>(s.records[i % 4].end->score));
    }
}

TEST(Replay, TablesGoIntoTheLogAsBase64AndComeBackWhole) {
    // Lengths 0 to 3 go through each way base64 pads its last group. The binary string is given
    // its length because it begins with a zero byte, which would otherwise end it at once.
    for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                     std::string("\x00\xff\r\n\x82\xa0", 6), low_table()})
        EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    // Broken in different ways: wrong length, padding in the middle or too much of it, a blank,
    // text after the padding, and a character outside the alphabet.
    for (const char* bad : {"a", "ab=c", "a===", "ab c", "YQ==YQ==", "Y!=="}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

// The table a replay starts from goes into its directory byte for byte (a
// Shift-JIS table keeps its CR LF and high bytes), replaces one there
// before it whole, and a directory gone is a file error naming the table.
TEST(Replay, TheScratchDirectoryTakesAFileWholeAndNamesItWhenItCannot) {
    const auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string table = low_table();
    // Declared outside the block so that the path can still be checked after the scratch
    // directory's object is destroyed.
    std::filesystem::path gone;
    {
        ScratchDir scratch;
        // The longer file is put first, so that bytes left over from it would show after the
        // shorter one replaces it.
        scratch.put(high_score_file, table + table, high_score_file);
        scratch.put(high_score_file, table, high_score_file);
        EXPECT_EQ(read(scratch.path / high_score_file), table);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path), {}), 1)
            << "no lock or temporary file";
        gone = scratch.path;
        // Takes the directory away while its object still lives. The next put() must fail and
        // report the name passed as its last argument, and the destructor then finds the directory
        // already gone.
        std::filesystem::remove_all(scratch.path);
        try {
            scratch.put(high_score_file, table, "the replay's table");
            ADD_FAILURE() << "a directory gone took the file";
        } catch (const FileError& e) {
            EXPECT_EQ(e.file, "the replay's table");
            EXPECT_NE(e.failure.find("No such file or directory"), std::string::npos) << e.what();
        }
    }
    // Also shows that the failed put() did not create the directory again.
    EXPECT_FALSE(std::filesystem::exists(gone));
}

}  // namespace
}  // namespace kupra2
