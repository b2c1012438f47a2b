// Whole games through the sim tool, from the title to the saved table: a key
// script plays round 1 until the computer wins it, then answers the results
// screen, name entry and the BEST PLAYERS table. The game is deterministic
// for a given script, so the score and the place are known.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "front/high_scores.h"
#include "game_dir.h"
#include "game_scripts.h"
#include "held_lock.h"
#include "platform/sjis.h"
#include "sim_process.h"

#ifndef KUPRA2_SIM
#error "KUPRA2_SIM must name the kupra2-sim binary"
#endif

namespace kupra2 {
namespace {

// The 200 polls name entry throws away.
const Script into_name_entry = {"wait 300"};

// "ＫＵＰＲＡ" and a space cell: the marker goes from "Ｒ" right past "→"
// round to "Ａ", and left from "Ａ" round to "→".
const Script type_kupra = repeat("right", 10) + Script{"enter"} + repeat("right", 10) + Script{"enter"} +
                          repeat("left", 5) + Script{"enter"} + repeat("right", 2) + Script{"enter"} +
                          repeat("right", 11) + Script{"enter"} + Script{"left", "enter", "esc"};
const std::string kupra_name = sjis("ＫＵＰＲＡ") + "  ";

// The BEST PLAYERS table's key.
const Script dismiss_the_table = {"wait 300", "enter"};

struct SimRun {
    int status = -1;
    std::vector<std::string> out;    // standard output, line by line
    std::vector<std::string> sound;  // the sound log
    std::vector<std::string> text;   // the text layer at the end
    std::string state;               // the game state at the end

    std::string last_line() const { return out.empty() ? "" : out.back(); }
    // Whether a sound comes after the game-lost tune.
    bool sound_after_lost_tune(const std::string& what) const {
        auto tune = std::find(sound.begin(), sound.end(), "music T250O3CO2CCCC");
        return tune != sound.end() && std::find(tune, sound.end(), what) != sound.end();
    }
};

std::vector<std::string> read_lines(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Runs `kupra2-sim play --games 1` in the game directory with the script.
SimRun play(const GameDir& game, const Script& script) {
    GameDir work;
    {
        std::ofstream keys(work.dir / "game.keys");
        for (const std::string& item : script) keys << item << "\n";
    }
    const auto arg = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
    const std::string command = arg(KUPRA2_SIM) + " play --games 1 --date 2024-05-06 --dir " + arg(game.dir) +
                                " --keys " + arg(work.dir / "game.keys") + " --sound " + arg(work.dir / "sound") +
                                " --text " + arg(work.dir / "text") + " --state " + arg(work.dir / "state");
    SimRun run;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return run;
    std::string line;
    for (int c; (c = std::fgetc(out)) != EOF;) {
        if (c == '\n') {
            run.out.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) run.out.push_back(line);
    const int status = ::pclose(out);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.sound = read_lines(work.dir / "sound");
    run.text = read_lines(work.dir / "text");
    for (const std::string& l : read_lines(work.dir / "state")) run.state += l + "\n";
    return run;
}

// One record of the file as the game writes it.
std::string record(long score, long round, const std::string& name, const std::string& date) {
    return std::to_string(score) + "," + std::to_string(round) + ",\"" + name + "\",\"" + date + "\"\r\n";
}
std::string record(const HighScoreEntry& e) {
    return record(static_cast<long>(e.score), static_cast<long>(e.round), e.name, e.date);
}

// Ten records, entry k scoring from - 100 * k with the k-th letter as name.
std::string table_from(long from) {
    std::string bytes;
    for (int k = 0; k < 10; ++k)
        bytes += record(from - 100 * k, k % 11, std::string{'\x82', static_cast<char>(0x60 + k)}, "2001-02-03");
    return bytes;
}

TEST(EndToEnd, TheScriptedRoundIsLostWithAKnownScore) {
    // Every other test rests on this: after the script's moves the round is
    // over, lost, with this score.
    GameDir game;
    const SimRun run = play(game, lost_round());
    EXPECT_EQ(run.last_line(), "end: script");
    ASSERT_GE(run.text.size(), 11u);
    EXPECT_NE(run.text[10].find("ＹＯＵ　ＬＯＳＥ"), std::string::npos) << run.text[10];
    EXPECT_NE(run.state.find("player_score " + std::to_string(lost_score) + "\n"), std::string::npos) << run.state;
    EXPECT_NE(run.state.find("computer_lines 10\n"), std::string::npos) << run.state;
    EXPECT_NE(run.state.find("round_no 1\n"), std::string::npos) << run.state;
}

TEST(EndToEnd, ALostGameIsPlacedNamedAndSaved) {
    // No file yet: the shipped table is used and the file created.
    GameDir game;
    const SimRun run = play(game, lost_round() + past_the_key_wait + into_name_entry + type_kupra + dismiss_the_table);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.last_line(), "end: games");

    const auto& shipped = shipped_high_scores();
    std::string expected;
    for (int k = 1; k <= 10; ++k) {
        if (k < lost_place) expected += record(shipped[k - 1]);
        if (k == lost_place) expected += record(lost_score, 0, kupra_name, "2024-05-06");
        if (k > lost_place) expected += record(shipped[k - 2]);
    }
    EXPECT_EQ(game.read_bytes(), expected);
    EXPECT_EQ(game.files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

TEST(EndToEnd, AResultThatTakesNoPlaceLeavesTheFileAsItWasButWritesItAgain) {
    GameDir game;
    const std::string before = table_from(100000);
    game.write_bytes(before);
    const auto file = game.dir / "KUPRA_2.DAT";
    const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    std::filesystem::last_write_time(file, long_ago);

    // No name entry comes between the key wait and the table: had it come,
    // the table's Enter would have taken "Ａ" and the script would have run
    // out there.
    const SimRun run = play(game, lost_round() + past_the_key_wait + dismiss_the_table);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.last_line(), "end: games");
    EXPECT_FALSE(run.sound_after_lost_tune("tone 100 0.1")) << "a name was asked for";

    EXPECT_EQ(game.read_bytes(), before);
    EXPECT_GT(std::filesystem::last_write_time(file), long_ago + std::chrono::hours(1));
    EXPECT_EQ(game.files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

TEST(EndToEnd, TheQuitKeyDuringNameEntryLeavesTheFileAsItWas) {
    struct Case {
        const char* what;
        bool file;
    };
    for (const Case& c : {Case{"a file the result beats", true}, Case{"no file", false}}) {
        SCOPED_TRACE(c.what);
        GameDir game;
        const std::string before = table_from(1000);
        if (c.file) game.write_bytes(before);

        // Two letters typed, then the quit key.
        const Script in_name_entry = {"enter", "right", "enter", "quit"};
        const SimRun run = play(game, lost_round() + past_the_key_wait + into_name_entry + in_name_entry);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.last_line(), "end: credits");
        // Name entry had taken the letters: each Enter played its sweep.
        EXPECT_TRUE(run.sound_after_lost_tune("tone 500 0.1")) << "name entry was not reached";

        if (c.file) {
            EXPECT_EQ(game.read_bytes(), before);
            EXPECT_EQ(game.files(), std::vector<std::string>{"KUPRA_2.DAT"});
        } else {
            EXPECT_EQ(game.files(), std::vector<std::string>{});
        }
    }
}

// --- games beside games ---------------------------------------------------------

// From the title into round 1, then 32 moves into columns 5, 4, ..., 0, 5, ...
// in turn: the computer makes its tenth line on the last one, with the
// player at 800 points.
Script other_lost_round() {
    Script s = {"enter"};
    for (int move = 0; move < 32; ++move)
        s = s + repeat("left", 5) + repeat("right", (5 * move + 5) % 6) + Script{"wait 2", "enter", "wait 60"};
    return s;
}
constexpr int other_lost_score = 800;
// A name of one letter: Enter takes the marked "Ａ", Esc finishes.
const Script type_a = {"enter", "esc"};

// A table both results fit in: seven high scores, then three of 0.
std::string seven_high_scores() {
    std::string bytes;
    for (int k = 0; k < 7; ++k) bytes += record(9000 - 1000 * k, k, std::string{'\x82', char(0x60 + k)}, "2001-02-03");
    return bytes;
}
const std::string no_score = record(0, 0, "", "2001-02-03");
std::string table_with_room() { return seven_high_scores() + no_score + no_score + no_score; }

// `kupra2-sim play` in the game directory with the script, as a process.
std::unique_ptr<SimProcess> start_sim(const GameDir& game, const GameDir& work, const std::string& name,
                                      const Script& script, bool one_game = true) {
    {
        std::ofstream keys(work.dir / (name + ".keys"));
        for (const std::string& item : script) keys << item << "\n";
    }
    std::vector<std::string> args = {
        "play", "--date", "2024-05-06", "--dir", game.dir.string(), "--keys", (work.dir / (name + ".keys")).string()};
    if (one_game) args.insert(args.end(), {"--games", "1"});
    return std::make_unique<SimProcess>(KUPRA2_SIM, args, work.dir / (name + ".out"), work.dir / (name + ".err"));
}

const Script placed_2900 = lost_round() + past_the_key_wait + into_name_entry + type_kupra + dismiss_the_table;
const Script placed_800 = other_lost_round() + past_the_key_wait + into_name_entry + type_a + dismiss_the_table;

TEST(EndToEnd, TwoGamesThatEndTogetherBothKeepTheirResults) {
    // Both games load the table before either saves: the test holds the
    // lock until both wait for it.
    GameDir game, work;
    game.write_bytes(table_with_room());
    HeldLock lock(game.dir);
    auto first = start_sim(game, work, "first", placed_2900);
    auto second = start_sim(game, work, "second", placed_800);
    ASSERT_TRUE(first->started() && second->started());
    EXPECT_TRUE(first->wait_until_open(lock.path, std::chrono::seconds(60))) << first->err();
    EXPECT_TRUE(second->wait_until_open(lock.path, std::chrono::seconds(60))) << second->err();
    EXPECT_EQ(game.read_bytes(), table_with_room());
    lock.release();
    EXPECT_EQ(first->wait(std::chrono::seconds(60)), 0) << first->err();
    EXPECT_EQ(second->wait(std::chrono::seconds(60)), 0) << second->err();
    EXPECT_EQ(first->last_line(), "end: games");
    EXPECT_EQ(second->last_line(), "end: games");

    // Whichever saved first, the table is the one the two games would have
    // left one after the other.
    EXPECT_EQ(game.read_bytes(), seven_high_scores() + record(lost_score, 0, kupra_name, "2024-05-06") +
                                     record(other_lost_score, 0, sjis("Ａ"), "2024-05-06") + no_score);
    EXPECT_EQ(game.files(), std::vector<std::string>{"KUPRA_2.DAT"});
}

TEST(EndToEnd, ASignalDuringASaveLetsTheSaveFinishThenQuits) {
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        GameDir game, work;
        game.write_bytes(table_with_room());
        HeldLock lock(game.dir);
        // No game limit: the game after this one starts, and the quit key
        // ends it.
        auto sim = start_sim(game, work, "game", placed_2900, false);
        ASSERT_TRUE(sim->wait_until_open(lock.path, std::chrono::seconds(60))) << sim->err();
        sim->signal(sig);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(sim->running()) << "the signal ended the game in its save";
        EXPECT_EQ(game.read_bytes(), table_with_room());
        lock.release();
        EXPECT_EQ(sim->wait(std::chrono::seconds(60)), 0) << sim->err();
        EXPECT_EQ(sim->last_line(), "end: credits");
        EXPECT_EQ(game.read_bytes(),
                  seven_high_scores() + record(lost_score, 0, kupra_name, "2024-05-06") + no_score + no_score);
        EXPECT_EQ(game.files(), std::vector<std::string>{"KUPRA_2.DAT"});
    }
}

}  // namespace
}  // namespace kupra2
