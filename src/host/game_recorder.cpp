#include "host/game_recorder.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/clock.h"
#include "platform/record_file.h"
#include "platform/safe_file.h"

namespace kupra2 {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view game_marker = "# game ";

// The longest log or table read back.
constexpr std::size_t max_log_bytes = 4 << 20;
constexpr std::size_t max_table_bytes = 64 * 1024;

std::optional<std::string> read_file(const fs::path& p, std::size_t most) {
    return read_file_bounded(p, most, p.string());
}

std::string clock_stamp() { return host_local_time("%Y-%m-%d-%H%M%S"); }

}  // namespace

bool GameRecorder::says_table_beside(std::string_view log_text) {
    for (std::size_t at = 0; at < log_text.size();) {
        const std::size_t end = std::min(log_text.find('\n', at), log_text.size());
        const std::string_view line = log_text.substr(at, end - at);
        if (line == table_beside_line) return true;
        if (!line.starts_with("#")) return false;  // the header has ended
        at = end + 1;
    }
    return false;
}

fs::path GameRecorder::table_beside(const fs::path& keys) {
    fs::path p = keys;
    p.replace_extension(".KUPRA_2.DAT");
    return p;
}

GameRecorder::GameRecorder(Config config) : config_(std::move(config)) {
    if (!config_.stamp) config_.stamp = clock_stamp;
    const fs::path table = config_.dir / config_.table_name;
    struct stat st {};
    if (::stat(table.c_str(), &st) != 0) return;  // no table: the game starts from the one it ships with
    // Its copies are as private as the table.
    table_mode_ = st.st_mode & 0777;
    try {
        // What the game reads of the file: ten records of a score, a round,
        // a name and a day. Whatever follows them (a file can be of any
        // size) plays no part and is not copied.
        RecordFile file(config_.dir);
        file.open_read(config_.table_name);
        std::string records;
        for (int r = 0; r < 10; ++r) {
            double score = 0, round = 0;
            std::string name, day;
            file.read_field(score);
            file.read_field(round);
            file.read_field(name);
            file.read_field(day);
            records += format_record({score, round, name, day});
        }
        start_table_ = std::move(records);
    } catch (const FileError&) {
        // The game says what is wrong with its table; the logs go without.
        start_table_.reset();
    }
}

void GameRecorder::poll(std::string_view key) { log_.poll(key); }

void GameRecorder::quit() { log_.quit(); }

void GameRecorder::game_started() {
    ++games_;
    last_entry_ = saves_ + 1;
    last_saved_ = false;
    log_.note(std::string(game_marker.substr(2)) + std::to_string(games_) + " begins");
}

void GameRecorder::file_saved(const std::string& name, const std::optional<std::string>& before,
                              const std::string& after) {
    if (name != config_.table_name) return;
    ++saves_;
    // A game that never left the title saves no table; this one ended.
    last_saved_ = games_ > 0 && last_entry_ == saves_;
    const bool placed = after != before.value_or(config_.shipped_table);
    if (placed && last_saved_) {
        const fs::path folder = config_.dir / best_players_folder;
        const std::string stamp = config_.stamp();
        // The name is taken in one step: another game placing in the same
        // second keeps its log under the next one.
        try {
            make_folders(folder, folder.string());
            for (int n = 1; n < 1000; ++n) {
                const fs::path keys = folder / (stamp + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".keys");
                if (!write_new_file(keys, script(), keys.string(), log_options())) continue;
                write_table_beside(keys);
                best_.push_back(keys);
                break;
            }
        } catch (const FileError& e) {
            warn(e.what());
        }
    }
    write_log(config_.dir / last_game_file);
    if (!config_.record.empty()) write_log(config_.record);
}

void GameRecorder::finish() {
    write_log(config_.dir / last_game_file);
    if (!config_.record.empty()) write_log(config_.record);
}

std::string GameRecorder::script() const {
    std::ostringstream h;
    h << "# kupra2: the key polls of a run of the game, from the program's start, as the\n"
         "# sim tool's key script. The computer's choices and the BEST PLAYERS table carry\n"
         "# over from game to game, so the run plays the same again only from the table\n"
         "# it started with, kept beside this file as NAME.KUPRA_2.DAT (when there is none,\n"
         "# the run started without a table). "
      << games_ << (games_ == 1 ? " game" : " games")
      << " left the title.\n"
         "#   kupra2 --replay FILE   the last game in the window (those before pass at once)\n"
         "#   kupra2-sim play --keys FILE"
      << (last_saved_ ? " --games " + std::to_string(last_entry_) : std::string())
      << " --dir DIR\n"
         "#                          headless, DIR holding a copy of that table as KUPRA_2.DAT\n"
      << (start_table_ ? table_beside_line : no_table_line) << "\n";
    return h.str() + log_.script();
}

WriteOptions GameRecorder::log_options() const {
    // A log is as private as the table it replays from.
    WriteOptions o;
    o.mode = table_mode_;
    return o;
}

void GameRecorder::write_log(const fs::path& keys) {
    try {
        write_file_safely(keys, script(), keys.string(), log_options());
    } catch (const FileError& e) {
        warn(e.what());
        return;
    }
    write_table_beside(keys);
}

void GameRecorder::write_table_beside(const fs::path& keys) {
    const fs::path table = table_beside(keys);
    if (start_table_) {
        try {
            SafeWriter::Options o;
            o.mode = table_mode_;
            write_file_safely(table, *start_table_, table.string(), o);
        } catch (const FileError& e) {
            warn(e.what());
        }
    } else {
        // A table left from an earlier run would not be this log's.
        std::error_code ec;
        fs::remove(table, ec);
    }
}

void GameRecorder::warn(const std::string& what) {
    if (warned_ || !config_.warn) return;
    warned_ = true;
    config_.warn("cannot keep the game's key log: " + what);
}

Replay read_replay(const fs::path& keys) {
    const std::optional<std::string> text = read_file(keys, max_log_bytes);
    if (!text) throw FileError(keys.string(), "cannot open for reading: No such file or directory");
    Replay r;
    // The last game begins at the last marker line.
    std::size_t last = std::string::npos;
    for (std::size_t at = 0; at < text->size();) {
        const std::size_t end = std::min(text->find('\n', at), text->size());
        if (std::string_view(*text).substr(at, end - at).starts_with(game_marker)) last = at;
        at = end + 1;
    }
    try {
        std::istringstream all(*text);
        r.items = parse_key_script(all);
        if (last != std::string::npos) {
            std::istringstream before(text->substr(0, last));
            r.fast_items = parse_key_script(before).size();
        }
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(keys.string() + ": " + e.what());
    }
    if (r.items.empty()) throw FileError(keys.string(), "holds no key polls");
    const fs::path table = GameRecorder::table_beside(keys);
    r.table = read_file(table, max_table_bytes);
    // Played from the table the game ships with, the log would play
    // another game.
    if (!r.table && GameRecorder::says_table_beside(*text))
        throw FileError(table.string(), "is missing, and " + keys.filename().string() + " starts from it");
    return r;
}

}  // namespace kupra2
