// The window's records of its games, kept by the host beside the game: whole
// games played on the headless host through the recorder as the window
// feeds it, then the logs replayed from the table they start from must end
// on the same screen and the same table; a game whose result entered the
// table is kept in best-players/, others are not.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "front/high_scores.h"
#include "game/driver.h"
#include "game_dir.h"
#include "game_scripts.h"
#include "host/game_recorder.h"
#include "platform/screen.h"
#include "platform/keys.h"

namespace kupra2 {
namespace {

namespace fs = std::filesystem;
// The scripted lost round (2900 points: place 8 of the shipped table) and
// the key wait after its result.
Script lost_round_to_its_end() { return lost_round() + past_the_key_wait; }
const Script name_entry = {"wait 300", "right", "enter", "esc"};  // "Ｂ"
const Script dismiss_the_table = {"wait 300", "enter"};
// Back on the title: a few polls, then the end item.
const Script title_then_end = {"wait 50", "down", "down", "enter"};

// The headless host passing what the window's host passes to its recorder.
struct RecordingHost : HeadlessHost {
    using HeadlessHost::HeadlessHost;
    GameRecorder* recorder = nullptr;
    // Called whenever the script has run dry, to add more from the screen.
    std::function<void(RecordingHost&, const std::vector<std::string>& text)> refill;
    std::string poll_key() override {
        if (refill && keys_left() == 0) refill(*this, text_layer_lines(screen_->text));
        std::string k = HeadlessHost::poll_key();
        if (quit_pending())
            recorder->quit();
        else
            recorder->poll(k);
        return k;
    }
    void game_started(const GameStart&) override { recorder->game_started(); }
    void file_saved(const std::string& name, const std::optional<std::string>& before,
                    const std::string& after) override {
        recorder->file_saved(name, before, after);
    }
};

std::vector<ScriptItem> items(const Script& s) {
    std::string text;
    for (const auto& l : s) text += l + "\n";
    std::istringstream in(text);
    return parse_key_script(in);
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::uint32_t> picture(const Screen& d) {
    std::vector<std::uint32_t> f(Display::width * Display::height);
    compose_frame(d, f.data());
    return f;
}

GameRecorder::Config config(const fs::path& dir, int* stamps) {
    GameRecorder::Config c;
    c.dir = dir;
    c.table_name = high_score_file;
    c.shipped_table = shipped_table_bytes();
    c.stamp = [stamps] { return "2024-05-06-12000" + std::to_string((*stamps)++); };
    c.warn = [](const std::string& w) { ADD_FAILURE() << w; };
    return c;
}

// A run of the game on the recording host, in `dir`, until the script ends
// or `games` games have begun at the title.
struct Recorded {
    std::vector<std::uint32_t> screen;
    std::string table;
    std::vector<fs::path> best;
    RunEnd::Kind end = RunEnd::stopped;
};
using Refill = std::function<void(RecordingHost&, const std::vector<std::string>&)>;
Recorded record(const fs::path& dir, const Script& script, long games, Refill refill = {}) {
    int stamps = 0;
    GameRecorder recorder(config(dir, &stamps));
    RecordingHost host(items(script));
    host.recorder = &recorder;
    host.refill = std::move(refill);
    host.stop_at_script_end = true;
    host.date = "2024-05-06";
    Platform pf(host, dir);
    std::ostringstream credits;
    pf.set_output(credits);
    Game g(pf);
    const RunEnd end = run_program(pf, g, {games});
    recorder.finish();
    return {picture(pf.screen), read(dir / high_score_file), recorder.best_recordings(), end.kind};
}

// The log replayed headless in a fresh directory holding the table beside
// it, as the header says: the same number of games.
Recorded replay(const fs::path& keys, long games) {
    GameDir fresh;
    const Replay r = read_replay(keys);
    if (r.table) fresh.write_bytes(*r.table);
    HeadlessHost host(r.items);
    host.stop_at_script_end = true;
    host.date = "2024-05-06";
    Platform pf(host, fresh.dir);
    std::ostringstream credits;
    pf.set_output(credits);
    Game g(pf);
    const RunEnd end = run_program(pf, g, {games});
    return {picture(pf.screen), fresh.read_bytes(), {}, end.kind};
}

TEST(GameRecorder, APlacedGameIsKeptInBestPlayersAndItsReplayEndsOnTheSameTable) {
    GameDir game;
    const Recorded run = record(game.dir, lost_round_to_its_end() + name_entry + dismiss_the_table, 1);
    ASSERT_EQ(run.best.size(), 1u);
    EXPECT_EQ(run.best[0], game.dir / "best-players" / "2024-05-06-120000.keys");
    // No table when the game started: none beside the recording either.
    EXPECT_FALSE(fs::exists(GameRecorder::table_beside(run.best[0])));
    EXPECT_NE(run.table, shipped_table_bytes());

    const Recorded again = replay(run.best[0], 1);
    EXPECT_EQ(again.table, run.table);
    EXPECT_TRUE(again.screen == run.screen) << "the replay's table screen differs";
    // The log ends with the table's key: the sim stops there with --games 1.
    const std::string log = read(run.best[0]);
    EXPECT_NE(log.find("kupra2-sim play --keys FILE --games 1 --dir DIR"), std::string::npos) << log;
    EXPECT_NE(log.find("\n# game 1 begins\n"), std::string::npos) << log;
    // The last game's log is the same game.
    EXPECT_EQ(read(game.dir / "last-game.keys"), log);
}

TEST(GameRecorder, AResultThatTakesNoPlaceIsNotKeptButIsTheLastGame) {
    GameDir game;
    // Ten scores far above the game's: no name is asked for.
    auto high = shipped_high_scores();
    for (auto& e : high) e.score += 100000;
    const std::string table = high_scores_file_text(high);
    game.write_bytes(table);
    const Recorded run = record(game.dir, lost_round_to_its_end() + dismiss_the_table, 1);
    EXPECT_EQ(run.table, table);
    EXPECT_TRUE(run.best.empty());
    EXPECT_FALSE(fs::exists(game.dir / "best-players"));
    // The last game's log starts from the table the run found.
    EXPECT_EQ(read(GameRecorder::table_beside(game.dir / "last-game.keys")), table);
    const Recorded again = replay(game.dir / "last-game.keys", 1);
    EXPECT_TRUE(again.screen == run.screen);
    EXPECT_EQ(again.table, table);
}

TEST(GameRecorder, WithoutATableTheShippedOneIsWhatAnUnplacedResultWrites) {
    // The game saves the shipped table, unchanged, when it found no file
    // and placed nothing: that is what the recorder compares with.
    GameDir game;
    game.g.s.high_scores = shipped_high_scores();
    save_high_scores(game.g);
    EXPECT_EQ(game.read_bytes(), shipped_table_bytes());

    int stamps = 0;
    GameRecorder recorder(config(game.dir, &stamps));
    const std::string shipped = shipped_table_bytes();
    auto placed = shipped_high_scores();
    placed[9] = {700, 1, "x", "2024-05-06"};
    const std::string other = high_scores_file_text(placed);
    struct Case {
        std::optional<std::string> before;
        std::string after;
        bool kept;
    };
    const Case cases[] = {
        {std::nullopt, shipped, false},  // no file, nothing placed
        {std::nullopt, other, true},     // no file, a result placed
        {shipped, shipped, false},
        {shipped, other, true},
        {other, other, false},
    };
    std::size_t kept = 0;
    for (const Case& c : cases) {
        recorder.game_started();
        recorder.poll(keys::enter);
        recorder.file_saved(high_score_file, c.before, c.after);
        kept += c.kept;
        EXPECT_EQ(recorder.best_recordings().size(), kept);
    }
    // Other files the game might write are no game's end.
    recorder.game_started();
    recorder.file_saved("OTHER.DAT", std::nullopt, "x");
    EXPECT_EQ(recorder.best_recordings().size(), kept);
}

// Plays on from the screen once the script has run dry: moves until a round
// is lost, then through name entry (when it comes) and the table, then the
// end item of the title.
Refill play_to_the_end() {
    auto stage = std::make_shared<int>(0);
    auto moves = std::make_shared<int>(0);
    return [stage, moves](RecordingHost& host, const std::vector<std::string>& text) {
        auto shows = [&](const char* utf8) {
            const std::string s = utf8;
            for (const auto& l : text)
                if (l.find(s) != std::string::npos) return true;
            return false;
        };
        auto push = [&](const Script& s) {
            for (const ScriptItem& i : items(s)) {
                if (i.kind == ScriptItem::wait) host.push_wait(i.count);
                else host.push_key(i.key_string);
            }
        };
        switch (*stage) {
            case 0:
                if (shows("ＹＯＵ　ＬＯＳＥ")) {
                    push({"wait 300", "enter", "wait 300"});
                    *stage = 1;
                } else if (shows("ＹＯＵ　ＷＩＮ")) {
                    push({"wait 300", "enter"});
                } else {
                    const int col = (*moves)++ * 5 % 6;
                    push(repeat("left", 5) + repeat("right", col) + Script{"wait 2", "enter", "wait 60"});
                }
                break;
            case 1:
                push(shows("ＡＢＣＤＥＦ") ? name_entry + dismiss_the_table : dismiss_the_table);
                *stage = 2;
                break;
            case 2:
                push(title_then_end);
                *stage = 3;
                break;
            default: push({"wait 1000"}); break;
        }
    };
}

TEST(GameRecorder, ALaterGamesLogHoldsTheGamesBeforeItAndTheTableTheRunFound) {
    // Two games, each placed in a table made low enough; the table the run
    // found is kept beside every log.
    GameDir game;
    auto low = shipped_high_scores();
    for (auto& e : low) e.score = 10;
    const std::string found = high_scores_file_text(low);
    game.write_bytes(found);
    const Script one_game = lost_round_to_its_end() + name_entry + dismiss_the_table;
    const Recorded run = record(game.dir, one_game, 0, play_to_the_end());
    ASSERT_EQ(run.best.size(), 2u);
    for (const fs::path& keys : run.best) EXPECT_EQ(read(GameRecorder::table_beside(keys)), found);
    const std::string second = read(run.best[1]);
    EXPECT_NE(second.find("# game 2 begins"), std::string::npos);
    EXPECT_NE(second.find("--games 2 "), std::string::npos);
    // The window passes the first game at once, up to the Enter that takes
    // the second from the title.
    const Replay r = read_replay(run.best[1]);
    ASSERT_GT(r.fast_items, 0u);
    ASSERT_LT(r.fast_items, r.items.size());
    EXPECT_EQ(r.items[r.fast_items - 1].key_string, keys::enter);
    EXPECT_EQ(r.table, found);

    // The second game's recording ends on the second game's table.
    const Recorded again = replay(run.best[1], 2);
    EXPECT_EQ(again.table, run.table);

    // The last game's log runs on to the end item: it replays to the
    // credits.
    EXPECT_EQ(run.end, RunEnd::credits);
    const std::string last = read(game.dir / "last-game.keys");
    EXPECT_EQ(last.substr(last.size() - 6), "enter\n");
    EXPECT_EQ(replay(game.dir / "last-game.keys", 0).end, RunEnd::credits);

    // The log says that it starts from a table: without it, it is not
    // played from the shipped one.
    EXPECT_TRUE(GameRecorder::says_table_beside(last));
    fs::remove(GameRecorder::table_beside(game.dir / "last-game.keys"));
    try {
        read_replay(game.dir / "last-game.keys");
        ADD_FAILURE() << "a log without the table it starts from was taken";
    } catch (const FileError& e) {
        EXPECT_EQ(e.file, GameRecorder::table_beside(game.dir / "last-game.keys").string());
        EXPECT_EQ(e.failure, "is missing, and last-game.keys starts from it");
    }
}

TEST(GameRecorder, TheQuitKeyEndsTheLogAndAStaleTableBesideItGoes) {
    GameDir game;
    // A table from an earlier run, when this run finds none.
    game.write_bytes("old", "last-game.KUPRA_2.DAT");
    const Recorded run = record(game.dir, Script{"enter", "wait 30", "right", "wait 5", "quit"}, 0);
    EXPECT_EQ(run.end, RunEnd::credits);
    const std::string log = read(game.dir / "last-game.keys");
    EXPECT_EQ(log.substr(log.find("# game 1 begins")), "# game 1 begins\nwait 30\nright\nwait 5\nquit\n");
    EXPECT_FALSE(fs::exists(game.dir / "last-game.KUPRA_2.DAT"));
    // Found no table, and says so: it plays from the shipped one.
    EXPECT_FALSE(GameRecorder::says_table_beside(log));
    EXPECT_NE(log.find("\n# table: none\n"), std::string::npos);
    EXPECT_EQ(replay(game.dir / "last-game.keys", 0).end, RunEnd::credits);
}

}  // namespace
}  // namespace kupra2
