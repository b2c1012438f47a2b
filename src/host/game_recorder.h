// The window's records of the games it plays, as key scripts the sim tool
// plays (`kupra2-sim play --keys FILE`) and the window replays
// (`kupra2 --replay FILE`).
//
// The computer's choices depend on every poll since the program started
// (its random source is never reseeded) and the end of a game on the BEST
// PLAYERS table it finds, so a log holds every poll from the program's
// start, with a `# game N begins` line where each game leaves the title,
// and the table the program started with is kept beside it
// (NAME.KUPRA_2.DAT for NAME.keys; none when the program found no table).
// Replayed from that table, the log plays the very same games.
//
// In the game's directory:
//   last-game.keys     the log up to the end of the last game (rewritten at
//                      every game's end and when the program ends)
//   best-players/      the log of each game whose result entered the table,
//                      up to the moment the table was saved
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/key_log.h"
#include "host/key_script.h"
#include "platform/safe_file.h"

namespace kupra2 {

class GameRecorder {
public:
    struct Config {
        // The game's directory: its table, last-game.keys, best-players/.
        std::filesystem::path dir;
        // A log of the player's own (--record FILE), or empty.
        std::filesystem::path record;
        // The BEST PLAYERS table's file name in dir.
        std::string table_name;
        // What the game writes as its table when it found no file and no
        // result was placed: the table it ships with.
        std::string shipped_table;
        // The time for a recording's name, "YYYY-MM-DD-HHMMSS"; the clock
        // when empty.
        std::function<std::string()> stamp;
        // Told once when a log cannot be written.
        std::function<void(const std::string&)> warn;
    };

    // Reads the table as the program starts.
    explicit GameRecorder(Config config);

    static constexpr const char* last_game_file = "last-game.keys";
    static constexpr const char* best_players_folder = "best-players";
    // NAME.KUPRA_2.DAT beside NAME.keys: the table a log starts from.
    static std::filesystem::path table_beside(const std::filesystem::path& keys);
    // The header's last line says whether the run started from a table
    // (then kept beside the log) or without one; logs written before it
    // said so say neither.
    static constexpr std::string_view table_beside_line = "# table: beside this file";
    static constexpr std::string_view no_table_line = "# table: none";
    static bool says_table_beside(std::string_view log_text);

    // What every key poll returned (empty: no key).
    void poll(std::string_view key);
    // The quit key was pressed (or the window closed).
    void quit();
    // A game has left the title.
    void game_started();
    // The game replaced a file; the table's save ends a game. Its result
    // was placed when the table changed.
    void file_saved(const std::string& name, const std::optional<std::string>& before, const std::string& after);
    // The program ends: the logs are written once more.
    void finish();

    // The log as it would be written now: a header of comments, then the
    // polls.
    std::string script() const;
    // The recordings kept in best-players/, oldest first.
    const std::vector<std::filesystem::path>& best_recordings() const { return best_; }

private:
    void write_log(const std::filesystem::path& keys);
    void write_table_beside(const std::filesystem::path& keys);
    WriteOptions log_options() const;
    void warn(const std::string& what);

    Config config_;
    std::optional<std::string> start_table_;  // the table as the program started
    std::optional<unsigned> table_mode_;      // its permission bits
    KeyLog log_;
    int games_ = 0;       // games that left the title
    int saves_ = 0;       // tables saved
    int last_entry_ = 0;  // the last game's number among the title's entries (the sim's --games)
    bool last_saved_ = false;  // the last game's table has been saved
    bool warned_ = false;
    std::vector<std::filesystem::path> best_;
};

// A log read back for the window's replay.
struct Replay {
    std::vector<ScriptItem> items;
    // Items before the last game begins: the window plays them at once.
    std::size_t fast_items = 0;
    // The table the log starts from; none: the table the game ships with.
    std::optional<std::string> table;
};

// Reads a log and the table beside it. Throws std::runtime_error naming the
// file and the line that is not a key script's.
Replay read_replay(const std::filesystem::path& keys);

}  // namespace kupra2
