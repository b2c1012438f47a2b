// Where the games' logs are kept, each written once when its game ends, at
// a cost that does not grow with the length of the session:
//   last-game.keys   the last game's log (a run that plays no game leaves
//                    the one before)
//   recent/          the logs of the last 20 games, the oldest dropped
//   best-players/    the log of each game whose result is in the BEST
//                    PLAYERS table now; a log is dropped once its entry has
//                    left the table
//   --record FILE    every game of the session, each appended at its end
// Logs in best-players/ that record no outcome (logs of the older form)
// are left as they are.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/replay/recorder.h"
#include "platform/safe_file.h"

namespace kupra2 {

class LogKeeper {
public:
    struct Config {
        // The game's directory; empty: no last-game.keys, recent/ or
        // best-players/ (the sim tool's --record alone).
        std::filesystem::path dir;
        // The session's log (--record FILE), or empty.
        std::filesystem::path session;
        // The time for a log's name, "YYYY-MM-DD-HHMMSS"; the clock when
        // empty.
        std::function<std::string()> stamp;
        // Told of each log that cannot be written.
        std::function<void(const std::string&)> warn;
        std::size_t recent_logs = 20;
        // The logs' permission bits: those of the table they hold a copy
        // of (a private table keeps private logs). None: the usual ones.
        std::optional<unsigned> mode = std::nullopt;
    };

    static constexpr const char* last_game_file = "last-game.keys";
    static constexpr const char* recent_folder = "recent";
    static constexpr const char* best_players_folder = "best-players";

    explicit LogKeeper(Config config);

    // A game's log, kept where it belongs.
    void keep(const GameRecord& record);

    // Logs kept in a folder, oldest first.
    static std::vector<std::filesystem::path> logs_in(const std::filesystem::path& folder);

private:
    // Writes the log under a new name STAMP-NNNN.keys in the folder, never
    // replacing a file that is there.
    bool write_new(const std::filesystem::path& folder, const std::string& text, std::filesystem::path& written);
    WriteOptions options() const;
    void prune_recent();
    void prune_best_players(const std::string& table);
    void warn(const std::string& what);

    Config config_;
};

}  // namespace kupra2
