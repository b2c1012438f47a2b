// The keeper's files written as carefully as the table: names taken in one
// step when many games end in the same second, the session's log appended
// only to a regular file, the table's mode kept, leftovers of a killed
// write taken away.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/replay/log_keeper.h"

namespace kupra2 {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Dir {
    Dir() {
        std::string tmpl = (fs::temp_directory_path() / "kupra2-keeper-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a directory");
        path = tmpl;
    }
    ~Dir() { fs::remove_all(path); }
    fs::path path;
};

// A placing game's record; its log is not one the keeper can read an
// outcome from, so best-players/ keeps it whatever the table.
GameRecord placing(const std::string& log) {
    GameRecord r;
    r.log = log;
    r.end.emplace();
    r.end->place = 1;
    return r;
}

TEST(LogKeeperFiles, GamesPlacingInTheSameSecondKeepEveryLog) {
    Dir d;
    constexpr int keepers = 6, games = 8;
    std::vector<std::thread> threads;
    for (int k = 0; k < keepers; ++k)
        threads.emplace_back([&, k] {
            LogKeeper keeper({d.path,
                              {},
                              [] { return std::string("2024-05-06-120000"); },
                              [](const std::string& w) { ADD_FAILURE() << w; }});
            for (int g = 0; g < games; ++g)
                keeper.keep(placing("game " + std::to_string(k) + "." + std::to_string(g) + "\n"));
        });
    for (auto& t : threads) t.join();
    std::set<std::string> logs;
    for (const fs::path& p : LogKeeper::logs_in(d.path / LogKeeper::best_players_folder)) logs.insert(read(p));
    EXPECT_EQ(logs.size(), static_cast<std::size_t>(keepers * games));
    // Nothing but the logs: no temporary or lock file left.
    for (const auto& e : fs::directory_iterator(d.path / LogKeeper::best_players_folder))
        EXPECT_EQ(e.path().extension(), ".keys") << e.path();
}

TEST(LogKeeperFiles, TheSessionsLogIsAppendedOnlyToARegularFileThroughItsLink) {
    Dir d;
    std::vector<std::string> warnings;
    auto keeper_for = [&](const fs::path& session) {
        return LogKeeper({d.path, session, {}, [&](const std::string& w) { warnings.push_back(w); }});
    };
    ASSERT_EQ(::mkfifo((d.path / "pipe").c_str(), 0644), 0);
    keeper_for(d.path / "pipe").keep(placing("a\n"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "cannot keep the game's log: " + (d.path / "pipe").string() + ": is not a regular file (a named pipe)");
    EXPECT_EQ(fs::status(d.path / "pipe").type(), fs::file_type::fifo);

    std::ofstream(d.path / "kept.keys") << "cut sho";  // a kill during an append
    fs::create_symlink("kept.keys", d.path / "link.keys");
    LogKeeper keeper = keeper_for(d.path / "link.keys");
    keeper.keep(placing("game 1\n"));
    keeper.keep(placing("game 2\n"));
    EXPECT_TRUE(fs::is_symlink(d.path / "link.keys"));
    EXPECT_EQ(read(d.path / "kept.keys"), "cut sho\ngame 1\ngame 2\n");
    EXPECT_EQ(warnings.size(), 1u);
}

TEST(LogKeeperFiles, LogsTakeTheTablesModeAndALeftoverOfAKilledWriteGoes) {
    Dir d;
    fs::create_directories(d.path / LogKeeper::recent_folder);
    // What a game killed in the middle of writing a log left.
    std::ofstream(d.path / LogKeeper::recent_folder / "2024-05-06-115959-0001.keys.tmp") << "half";
    LogKeeper::Config c{d.path, d.path / "session.keys", {}, [](const std::string& w) { ADD_FAILURE() << w; }};
    c.mode = 0600;
    LogKeeper keeper(c);
    keeper.keep(placing("game\n"));
    std::vector<fs::path> written = {d.path / LogKeeper::last_game_file, d.path / "session.keys"};
    for (const fs::path& folder : {d.path / LogKeeper::recent_folder, d.path / LogKeeper::best_players_folder}) {
        const std::vector<fs::path> logs = LogKeeper::logs_in(folder);
        ASSERT_EQ(logs.size(), 1u) << folder;
        written.push_back(logs[0]);
    }
    for (const fs::path& p : written) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }
    std::vector<std::string> recent;
    for (const auto& e : fs::directory_iterator(d.path / LogKeeper::recent_folder))
        recent.push_back(e.path().filename().string());
    EXPECT_EQ(recent.size(), 1u);
    EXPECT_EQ(fs::path(recent[0]).extension(), ".keys");
}

}  // namespace
}  // namespace kupra2
