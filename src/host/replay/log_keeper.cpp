#include "host/replay/log_keeper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <system_error>

#include "platform/clock.h"
#include "platform/safe_file.h"

namespace kupra2 {

namespace fs = std::filesystem;

namespace {

// A kept log is one game's: anything far longer is not one of ours.
constexpr std::size_t longest_game_log = 1u << 20;

std::string clock_stamp() { return host_local_time("%Y-%m-%d-%H%M%S"); }

// Whether the file ends in the middle of a line (cut short by a kill
// during an append): the next game then begins on a line of its own.
bool ends_mid_line(const fs::path& path) {
    try {
        const int fd = open_regular_for_reading(path, path.string(), true);
        if (fd < 0) return false;
        struct stat st {};
        char last = '\n';
        const bool mid = ::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 &&
                         last != '\n';
        ::close(fd);
        return mid;
    } catch (const FileError&) {
        return false;  // the append says what is wrong with it
    }
}

// Temporary files and locks that a program killed in the middle of writing
// a log left in the folder: each is removed unless its log is being written
// now.
void remove_leftovers(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.stem().extension() != ".keys") continue;
        if (p.extension() == ".tmp") {
            remove_leftover(p.parent_path() / p.stem());
        } else if (p.extension() == ".lock") {
            // A lock left by a kill after its temporary file had gone: taken
            // and let go, it goes too (unless its log is being written now).
            try {
                FileLock lock;
                lock.lock(p.parent_path() / p.stem(), p.stem().string(), std::chrono::milliseconds(0));
            } catch (const FileError&) {
            }
        }
    }
}

// A kept log, whole; none for anything far longer than a game's log.
std::optional<std::string> read_small(const fs::path& path) {
    std::optional<std::string> text = read_file_start(path, longest_game_log + 1);
    if (text && text->size() > longest_game_log) return std::nullopt;
    return text;
}

// The table's record lines, each with its line end.
std::vector<std::string> record_lines(const std::string& table) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < table.size();) {
        std::size_t end = table.find('\n', at);
        end = end == std::string::npos ? table.size() : end + 1;
        lines.push_back(table.substr(at, end - at));
        at = end;
    }
    return lines;
}

// The table entry a kept log's result took: its line of the table it saved.
std::optional<std::string> entry_of(const std::string& log_text) {
    try {
        const GameLog log = parse_game_log(log_text);
        if (!log.outcome || log.outcome->place < 1) return std::nullopt;
        const std::vector<std::string> lines = record_lines(log.outcome->table_after);
        if (static_cast<std::size_t>(log.outcome->place) > lines.size()) return std::nullopt;
        return lines[static_cast<std::size_t>(log.outcome->place) - 1];
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

LogKeeper::LogKeeper(Config config) : config_(std::move(config)) {
    if (!config_.stamp) config_.stamp = clock_stamp;
}

std::vector<fs::path> LogKeeper::logs_in(const fs::path& folder) {
    std::vector<fs::path> logs;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".keys" && it->is_regular_file(ec)) logs.push_back(it->path());
    // The names begin with the time they were written.
    std::sort(logs.begin(), logs.end());
    return logs;
}

bool LogKeeper::write_new(const fs::path& folder, const std::string& text, fs::path& written) {
    const std::string stamp = config_.stamp();
    try {
        make_folders(folder, folder.string());
        remove_leftovers(folder);
        // After the last log of the same second, so that the names keep the
        // order the logs were written in even when older ones have gone.
        int first = 1;
        for (const fs::path& p : logs_in(folder)) {
            const std::string name = p.stem().string();
            if (name.size() == stamp.size() + 5 && name.starts_with(stamp) && name[stamp.size()] == '-')
                first = std::max(first, std::atoi(name.c_str() + stamp.size() + 1) + 1);
        }
        for (int n = first; n < 10000; ++n) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "-%04d", n);
            const fs::path name = folder / (stamp + suffix + ".keys");
            // A name another program took meanwhile is left to it.
            if (write_new_file(name, text, name.string(), options())) {
                written = name;
                return true;
            }
        }
        warn("cannot find a free name in " + folder.string());
    } catch (const FileError& e) {
        warn(e.what());
    }
    return false;
}

WriteOptions LogKeeper::options() const {
    WriteOptions o;
    if (config_.mode) o.mode = *config_.mode;
    return o;
}

void LogKeeper::keep(const GameRecord& record) {
    if (!config_.session.empty()) {
        try {
            append_to_file(config_.session, (ends_mid_line(config_.session) ? "\n" : "") + record.log,
                           config_.session.string(), options());
        } catch (const FileError& e) {
            warn(e.what());
        }
    }
    if (config_.dir.empty()) return;
    try {
        write_file_safely(config_.dir / last_game_file, record.log, last_game_file, options());
    } catch (const FileError& e) {
        warn(e.what());
    }
    fs::path written;
    if (write_new(config_.dir / recent_folder, record.log, written)) prune_recent();
    if (record.end) {
        if (record.end->place > 0) write_new(config_.dir / best_players_folder, record.log, written);
        prune_best_players(record.end->table_after);
    }
}

void LogKeeper::prune_recent() {
    std::vector<fs::path> logs = logs_in(config_.dir / recent_folder);
    std::error_code ec;
    for (std::size_t i = 0; i + config_.recent_logs < logs.size(); ++i) fs::remove(logs[i], ec);
}

void LogKeeper::prune_best_players(const std::string& table) {
    // How often each entry stands in the table: so many logs of it are
    // kept, the newest.
    std::map<std::string, int> in_table;
    for (const std::string& line : record_lines(table)) ++in_table[line];
    std::vector<fs::path> logs = logs_in(config_.dir / best_players_folder);
    std::error_code ec;
    for (auto it = logs.rbegin(); it != logs.rend(); ++it) {
        const std::optional<std::string> text = read_small(*it);
        if (!text) continue;
        const std::optional<std::string> entry = entry_of(*text);
        if (!entry) continue;
        int& left = in_table[*entry];
        if (left > 0)
            --left;
        else
            fs::remove(*it, ec);
    }
}

void LogKeeper::warn(const std::string& what) {
    if (config_.warn) config_.warn("cannot keep the game's log: " + what);
}

}  // namespace kupra2
