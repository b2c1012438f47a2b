#include "front/high_scores.h"

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "front/best_players.h"
#include "platform/record_file.h"
#include "platform/sjis.h"

namespace kupra2 {

namespace {

// A number read from the file as the single-precision value the game keeps.
// A value beyond the single-precision range (only a file edited by hand
// holds one) becomes the largest single-precision number of its sign,
// rather than an undefined conversion or an infinity that a save would
// write as a word the reader refuses. The table shows it as the widest
// score either way.
float as_single(double v) {
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

// True when the file is simply not there (and not, say, unreadable).
bool file_is_missing(const Game& g) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(g.machine.file_dir() / high_score_file, ec);
    return st.type() == std::filesystem::file_type::not_found;
}

// The forty fields of an open file as a table.
template <class File>
HighScoreTable read_entries(File& file) {
    HighScoreTable table;
    for (HighScoreEntry& e : table) {
        double score = 0, round = 0;
        file.read_field(score);
        file.read_field(round);
        file.read_field(e.name);
        file.read_field(e.date);
        e.score = as_single(score);
        e.round = as_single(round);
    }
    file.close_all();
    return table;
}

// The game's table is not touched: a short or malformed file ends the
// program with it as it was.
HighScoreTable read_table(Game& g) { return read_entries(g.machine); }

bool same_table(const HighScoreTable& a, const HighScoreTable& b) {
    for (int k = 0; k < table_size; ++k)
        if (a[k].score != b[k].score || a[k].round != b[k].round || a[k].name != b[k].name || a[k].date != b[k].date)
            return false;
    return true;
}

}  // namespace

std::optional<std::string> read_table_file(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::symlink_status(dir / high_score_file, ec).type() == std::filesystem::file_type::not_found)
        return std::nullopt;
    RecordFile file(dir);
    file.open_read(high_score_file);
    return high_scores_file_text(read_entries(file));
}

std::string read_table_text(std::string bytes, const std::string& shown) {
    RecordFile file;
    file.open_text(shown, std::move(bytes));
    return high_scores_file_text(read_entries(file));
}

void load_high_scores(Game& g) {
    try {
        g.machine.open_read(high_score_file);
    } catch (const FileError&) {
        // Without a file the game plays with the table it ships with; the
        // end of the next game writes it. A file that is there but cannot be
        // opened is an error like any other.
        if (!file_is_missing(g)) throw;
        g.s.high_scores = shipped_high_scores();
        return;
    }
    g.s.high_scores = read_table(g);
}

namespace {
std::vector<RecordField> record_of(const HighScoreEntry& e) {
    return {static_cast<double>(e.score), static_cast<double>(e.round), e.name, e.date};
}
}  // namespace

void save_high_scores(Game& g) {
    g.machine.open_write(high_score_file);
    for (const HighScoreEntry& e : g.s.high_scores) g.machine.write_record(record_of(e));
    g.machine.close_all();
}

int save_high_scores(Game& g, const HighScoreTable& as_loaded, int place) {
    g.machine.lock_file(high_score_file);
    try {
        // A file removed since it was loaded gets this game's table, as
        // before; one there now is read afresh.
        bool changed = false;
        HighScoreTable now;
        try {
            g.machine.open_read(high_score_file);
            now = read_table(g);
            changed = !same_table(now, as_loaded);
        } catch (const FileError&) {
            if (!file_is_missing(g)) throw;
        }
        if (changed) {
            // Another game saved in between: its result stays, and this
            // game's goes into the table as it is now.
            const bool placed = place != no_highlight;
            const HighScoreEntry result = placed ? g.s.high_scores[place - 1] : HighScoreEntry{};
            g.s.high_scores = now;
            if (placed) {
                place = make_place(g.s.high_scores, result.score);
                if (place != no_highlight) g.s.high_scores[place - 1] = result;
            }
        }
        save_high_scores(g);
    } catch (...) {
        g.machine.unlock_file();
        throw;
    }
    return place;
}

int make_place(HighScoreTable& table, float score) {
    for (int k = 1; k <= table_size; ++k) {
        if (table[k - 1].score == score) return k;
        if (table[k - 1].score < score) {
            for (int i = table_size; i > k; --i) table[i - 1] = table[i - 2];
            return k;
        }
    }
    return no_highlight;
}

std::string high_scores_file_text(const HighScoreTable& table) {
    std::string text;
    for (const HighScoreEntry& e : table) text += format_record(record_of(e));
    return text;
}

const std::string& shipped_table_bytes() {
    static const std::string bytes = high_scores_file_text(shipped_high_scores());
    return bytes;
}

const HighScoreTable& shipped_high_scores() {
    // One cleared round is worth at least 1000 points (ten single lines),
    // so the scores follow the rounds; a player who clears all ten with a
    // few double lines takes the top place.
    static const HighScoreTable table = [] {
        struct Row {
            float score, round;
            const char* name;
            const char* date;
        };
        const Row rows[table_size] = {
            {13600, 10, "ＨＩＲＯＳＨＩ", "1993-11-23"}, {11200, 9, "ＭＩＤＯＲＩ", "1993-11-03"},
            {9400, 8, "ＴＡＫＥＯ", "1993-10-10"},       {7800, 7, "ＳＡＴＯＫＯ", "1993-09-15"},
            {6300, 5, "ＫＥＮＪＩ", "1993-08-21"},       {4900, 4, "ＹＵＭＩ", "1993-07-07"},
            {3700, 3, "ＧＯＲＯ", "1993-06-12"},         {2500, 2, "ＡＫＥＭＩ", "1993-05-05"},
            {1400, 1, "ＮＯＢＵ", "1993-04-29"},         {600, 0, "ＥＩＫＯ", "1993-04-01"},
        };
        HighScoreTable t;
        for (int k = 0; k < table_size; ++k) t[k] = {rows[k].score, rows[k].round, sjis(rows[k].name), rows[k].date};
        return t;
    }();
    return table;
}

}  // namespace kupra2
