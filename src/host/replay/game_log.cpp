#include "host/replay/game_log.h"

#include <charconv>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/excerpt.h"
#include "platform/keys.h"
#include "platform/number_format.h"
#include "platform/safe_file.h"
#include "platform/sjis.h"

namespace kupra2 {

namespace {

constexpr std::string_view data_prefix = "#: ";
constexpr std::string_view old_game_marker = "# game ";

constexpr char base64_letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string number_text(double v) { return shortest_decimal(v); }

// The lines of a text, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

std::runtime_error bad_line(std::size_t number, std::string_view line, const std::string& what) {
    return std::runtime_error("log line " + std::to_string(number) + ": " + what + ": " + excerpt(std::string(line)));
}

bool read_number(std::string_view text, double& v) { return parse_decimal(text, v) == DecimalRead::number; }

bool read_whole(std::string_view text, long long& v) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size();
}

// A day the host's clock can give: no log of the game holds another.
bool valid_day(std::string_view d) { return is_calendar_day(d); }

// `key value` of a data line (the prefix taken off).
std::pair<std::string_view, std::string_view> split_data(std::string_view data) {
    const std::size_t blank = data.find(' ');
    if (blank == std::string_view::npos) return {data, {}};
    return {data.substr(0, blank), data.substr(blank + 1)};
}

bool all_hex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The blank-separated words of a text.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// A field's six rows of . P K, '/' between them.
bool valid_field(std::string_view f) {
    if (f.size() != 6 * 7 - 1) return false;
    for (std::size_t i = 0; i < f.size(); ++i)
        if (i % 7 == 6 ? f[i] != '/' : (f[i] != '.' && f[i] != 'P' && f[i] != 'K')) return false;
    return true;
}

bool valid_moves(std::string_view m) {
    if (m.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < m.size(); i += 2)
        if ((m[i] != 'P' && m[i] != 'K') || m[i + 1] < '0' || m[i + 1] > '5') return false;
    return true;
}

std::optional<LoggedRound> parse_check(std::string_view value) {
    const std::vector<std::string_view> w = words_of(value);
    // round R score S lines P C moves M field F; a round without drops
    // has an empty M, and so one word fewer.
    std::size_t n = w.size();
    if (n != 11 && n != 10) return std::nullopt;
    if (w[0] != "round" || w[2] != "score" || w[4] != "lines" || w[7] != "moves" || w[n - 2] != "field")
        return std::nullopt;
    LoggedRound r;
    long long round = 0, player = 0, computer = 0;
    if (!read_whole(w[1], round) || round < 0 || round > 1000 || !read_number(w[3], r.state.score) ||
        !read_whole(w[5], player) || !read_whole(w[6], computer) || player < 0 || player > 100 || computer < 0 ||
        computer > 100)
        return std::nullopt;
    r.state.round = static_cast<int>(round);
    r.state.player_lines = static_cast<int>(player);
    r.state.computer_lines = static_cast<int>(computer);
    r.moves = n == 11 ? std::string(w[8]) : std::string();
    r.state.field = std::string(w[n - 1]);
    if (!valid_moves(r.moves) || !valid_field(r.state.field)) return std::nullopt;
    return r;
}

std::vector<ScriptItem> parse_items(std::string_view text) {
    std::istringstream in{std::string(text)};
    return parse_key_script(in);
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? base64_letters[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t v = 0;
        int pads = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int d;
            if (c >= 'A' && c <= 'Z')
                d = c - 'A';
            else if (c >= 'a' && c <= 'z')
                d = c - 'a' + 26;
            else if (c >= '0' && c <= '9')
                d = c - '0' + 52;
            else if (c == '+')
                d = 62;
            else if (c == '/')
                d = 63;
            else if (c == '=' && i + 4 == text.size() && k >= 2) {
                d = 0;
                ++pads;
            } else
                return std::nullopt;
            // Nothing but padding after the first '='.
            if (pads > 0 && c != '=') return std::nullopt;
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        for (int k = 0; k < 3 - pads; ++k) out += static_cast<char>((v >> (16 - 8 * k)) & 0xFF);
    }
    return out;
}

std::string dealt_start_unsigned(const DealtStart& start) {
    return "id=" + start.id + " random=" + std::to_string(start.random_state) + " today=" + start.today +
           " issued=" + std::to_string(start.issued) + " kind=" + (start.daily ? "daily" : "dealt");
}

std::string dealt_start_text(const DealtStart& start) {
    return dealt_start_unsigned(start) + " sig=" + start.signature;
}

std::optional<DealtStart> parse_dealt_start(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (text.size() > 256) return std::nullopt;
    const std::vector<std::string_view> w = words_of(text);
    const char* names[] = {"id=", "random=", "today=", "issued=", "kind=", "sig="};
    if (w.size() != 6) return std::nullopt;
    std::string_view v[6];
    for (int i = 0; i < 6; ++i) {
        if (!w[i].starts_with(names[i])) return std::nullopt;
        v[i] = w[i].substr(std::string_view(names[i]).size());
    }
    DealtStart s;
    long long random = 0;
    if (v[0].size() < 8 || v[0].size() > 64 || !all_hex(v[0])) return std::nullopt;
    if (!read_whole(v[1], random) || random < 0 || random > 0xFFFFFFFFll) return std::nullopt;
    if (!valid_day(v[2]) || !read_whole(v[3], s.issued) || s.issued < 0) return std::nullopt;
    if (v[4] != "dealt" && v[4] != "daily") return std::nullopt;
    if (v[5].size() != 64 || !all_hex(v[5])) return std::nullopt;
    s.id = std::string(v[0]);
    s.random_state = static_cast<std::uint32_t>(random);
    s.today = std::string(v[2]);
    s.daily = v[4] == "daily";
    s.signature = std::string(v[5]);
    // One spelling only: the text the server wrote.
    if (dealt_start_text(s) != text) return std::nullopt;
    return s;
}

std::string check_line(const LoggedRound& r) {
    return std::string(data_prefix) + "check round " + std::to_string(r.state.round) + " score " +
           number_text(r.state.score) + " lines " + std::to_string(r.state.player_lines) + " " +
           std::to_string(r.state.computer_lines) + " moves " + r.moves + " field " + r.state.field;
}

std::string game_log_text(const GameLogStart& start, std::string_view polls, const std::optional<GameEnd>& end) {
    std::string out =
        "# kupra2: the key polls of one game from its title on, as the sim tool's key\n"
        "# script, with the state the game began in and, once it ended, its outcome.\n"
        "#   kupra2 --replay FILE       the game in the window\n"
        "#   kupra2-sim verify FILE     played again headless and set beside its outcome\n";
    out += std::string(data_prefix) + "game " + std::to_string(start.number) + "\n";
    out += std::string(data_prefix) + "random " + std::to_string(start.random_state) + "\n";
    out += std::string(data_prefix) + "today " + start.today + "\n";
    out += std::string(data_prefix) + "table " + (start.table ? base64_encode(*start.table) : std::string("none")) +
           "\n";
    if (start.dealt) out += std::string(data_prefix) + "start " + *start.dealt + "\n";
    out += polls;
    if (end) out += game_end_lines(*end);
    return out;
}

std::string game_end_lines(const GameEnd& end) {
    std::string out = std::string(data_prefix) + "end score " + number_text(end.score) + " rounds " +
                      number_text(end.rounds) + " place " + std::to_string(end.place) + "\n";
    if (end.place > 0) {
        out += std::string(data_prefix) + "name " + utf8_from_sjis(end.name) + "\n";
        out += std::string(data_prefix) + "date " + end.date + "\n";
    }
    out += std::string(data_prefix) + "table-after " + base64_encode(end.table_after) + "\n";
    return out;
}

std::string canonical_game_log(const GameLog& log, long polls) {
    if (!log.self_contained || !log.start) throw std::invalid_argument("a log of the older form has no start");
    const GameLogStart& start = *log.start;
    std::string out = std::string(data_prefix) + "game 1\n";
    out += std::string(data_prefix) + "random " + std::to_string(start.random_state) + "\n";
    out += std::string(data_prefix) + "today " + start.today + "\n";
    out += std::string(data_prefix) + "table " + (start.table ? base64_encode(*start.table) : std::string("none")) +
           "\n";
    if (start.dealt) out += std::string(data_prefix) + "start " + *start.dealt + "\n";
    long left = polls < 0 ? std::numeric_limits<long>::max() : polls;
    long waiting = 0;
    auto flush = [&] {
        if (waiting > 0) out += "wait " + std::to_string(waiting) + "\n";
        waiting = 0;
    };
    for (const ScriptItem& item : log.items) {
        if (left == 0) break;
        switch (item.kind) {
            case ScriptItem::wait: {
                const long n = std::min(item.count, left);
                waiting += n;
                left -= n;
                break;
            }
            case ScriptItem::key: {
                // The key as its script names it (a script holds only keys
                // it can name).
                std::string name;
                --left;
                if (!keys::append_script_name(name, item.key_string)) {
                    ++waiting;
                    break;
                }
                flush();
                out += name + "\n";
                break;
            }
            case ScriptItem::quit:
                flush();
                out += "quit\n";
                --left;
                break;
        }
    }
    flush();
    return out;
}

GameLog parse_game_log(std::string_view text) {
    const std::vector<std::string_view> lines = lines_of(text);
    // The last game's start: its `#: game` line, or for the older form the
    // program's start.
    std::size_t first = 0;
    bool self_contained = false;
    for (std::size_t i = lines.size(); i-- > 0;)
        if (lines[i].starts_with(std::string(data_prefix) + "game ")) {
            first = i;
            self_contained = true;
            break;
        }

    GameLog log;
    log.self_contained = self_contained;
    std::string polls;
    std::size_t last_marker_at = 0;  // the older form: where the last game's polls begin
    GameLogStart start;
    bool have_random = false, have_table = false, ended = false;
    GameEnd end;
    bool have_table_after = false;
    for (std::size_t i = first; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t number = i + 1;
        if (!self_contained && line.starts_with(old_game_marker) && line.ends_with(" begins")) {
            ++log.games;
            last_marker_at = polls.size();
        }
        if (!line.starts_with(data_prefix)) {
            if (ended && !line.empty() && line[0] != '#') throw bad_line(number, line, "a poll after the game's end");
            polls += line;
            polls += '\n';
            continue;
        }
        if (!self_contained) throw bad_line(number, line, "a game log's line outside a game");
        const auto [key, value] = split_data(line.substr(data_prefix.size()));
        long long whole = 0;
        if (key == "game") {
            if (i != first || !read_whole(value, whole) || whole < 1 || whole > 1'000'000'000)
                throw bad_line(number, line, "not a game's number");
            start.number = static_cast<int>(whole);
        } else if (key == "random") {
            if (!read_whole(value, whole) || whole < 0 || whole > 0xFFFFFFFFll)
                throw bad_line(number, line, "not a random state");
            start.random_state = static_cast<std::uint32_t>(whole);
            have_random = true;
        } else if (key == "today") {
            if (!valid_day(value)) throw bad_line(number, line, "not a day of the calendar (YYYY-MM-DD)");
            start.today = std::string(value);
        } else if (key == "table") {
            if (value != "none") {
                start.table = base64_decode(value);
                if (!start.table) throw bad_line(number, line, "not a table in base64");
            }
            have_table = true;
        } else if (key == "start") {
            const auto dealt = parse_dealt_start(value);
            if (!dealt) throw bad_line(number, line, "not a dealt start");
            start.dealt = std::string(value);
        } else if (key == "check") {
            if (ended) throw bad_line(number, line, "a round's check after the game's end");
            auto round = parse_check(value);
            if (!round) throw bad_line(number, line, "not a round's check");
            log.checks.push_back(std::move(*round));
        } else if (key == "end") {
            std::istringstream ss{std::string(value)};
            std::string w1, s1, w2, s2, w3, s3, rest;
            ss >> w1 >> s1 >> w2 >> s2 >> w3 >> s3;
            double place = 0;
            if (w1 != "score" || w2 != "rounds" || w3 != "place" || (ss >> rest) || !read_number(s1, end.score) ||
                !read_number(s2, end.rounds) || !read_number(s3, place) || place < 0 || place > 10 ||
                place != static_cast<int>(place))
                throw bad_line(number, line, "not a game's end");
            end.place = static_cast<int>(place);
            ended = true;
        } else if (key == "name" && ended) {
            end.name = sjis(value);
        } else if (key == "date" && ended) {
            if (!valid_day(value)) throw bad_line(number, line, "not a day of the calendar (YYYY-MM-DD)");
            end.date = std::string(value);
        } else if (key == "table-after" && ended) {
            auto bytes = base64_decode(value);
            if (!bytes) throw bad_line(number, line, "not a table in base64");
            end.table_after = std::move(*bytes);
            have_table_after = true;
        } else {
            throw bad_line(number, line, "not a line of a game's log");
        }
    }
    try {
        log.items = parse_items(polls);
    } catch (const std::runtime_error& e) {
        // The key script counts from the game's first line.
        throw std::runtime_error(std::string(e.what()) +
                                 (first > 0 ? " (of the game from line " + std::to_string(first + 1) + ")" : ""));
    }
    if (self_contained) {
        if (!have_random || !have_table || start.today.empty())
            throw std::runtime_error("log line " + std::to_string(first + 1) +
                                     ": the game's start lacks its random state, table or day");
        if (ended && !have_table_after) throw std::runtime_error("the game's end lacks the table it saved");
        if (start.dealt) {
            const DealtStart dealt = *parse_dealt_start(*start.dealt);
            if (dealt.random_state != start.random_state || dealt.today != start.today)
                throw std::runtime_error("the game's random state or day is not its start's");
        }
        log.games = 1;
        if (ended) {
            end.table_before = start.table.value_or(std::string());
            log.outcome = std::move(end);
        }
        log.start = std::move(start);
    } else if (log.games > 0) {
        log.fast_items = parse_items(std::string_view(polls).substr(0, last_marker_at)).size();
    }
    return log;
}

std::filesystem::path table_beside(const std::filesystem::path& keys) {
    std::filesystem::path p = keys;
    p.replace_extension(".KUPRA_2.DAT");
    return p;
}

bool says_table_beside(std::string_view log_text) {
    for (const std::string_view line : lines_of(log_text)) {
        if (!line.starts_with("#")) return false;  // the header has ended
        if (line == "# table: beside this file") return true;
    }
    return false;
}

ReplayFile read_replay_file(const std::filesystem::path& keys) {
    const std::optional<std::string> text = read_file_bounded(keys, max_log_bytes, keys.string());
    if (!text) throw FileError(keys.string(), "cannot open for reading: No such file or directory");
    ReplayFile r;
    try {
        r.log = parse_game_log(*text);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(keys.string() + ": " + e.what());
    }
    if (r.log.items.empty()) throw FileError(keys.string(), "holds no key polls");
    if (r.log.self_contained) {
        r.table = r.log.start->table;
        r.table_shown = keys.string() + ": the table it holds";
    } else {
        const std::filesystem::path beside = table_beside(keys);
        // A table's ten records are far shorter; whatever follows them
        // plays no part.
        r.table = read_file_bounded(beside, 64 * 1024, beside.string());
        r.table_shown = beside.string();
        // A log whose header says its run found a table plays another game
        // from the table the game ships with.
        if (!r.table && says_table_beside(*text))
            throw FileError(beside.string(), "is missing, and " + keys.filename().string() + " starts from it");
    }
    return r;
}

std::string outcome_difference(const GameEnd& recorded, const GameEnd& reproduced) {
    std::vector<std::string> diffs;
    auto differ = [&](const char* what, const std::string& got, const std::string& want) {
        if (got != want) diffs.push_back(std::string(what) + " " + got + ", the log says " + want);
    };
    differ("score", number_text(reproduced.score), number_text(recorded.score));
    differ("rounds", number_text(reproduced.rounds), number_text(recorded.rounds));
    differ("place", std::to_string(reproduced.place), std::to_string(recorded.place));
    auto quoted = [](const std::string& text) {
        std::string out(1, '"');
        out += text;
        out += '"';
        return out;
    };
    differ("name", quoted(utf8_from_sjis(reproduced.name)), quoted(utf8_from_sjis(recorded.name)));
    differ("date", reproduced.date.empty() ? "none" : reproduced.date, recorded.date.empty() ? "none" : recorded.date);
    if (diffs.empty() && reproduced.table_after != recorded.table_after) diffs.push_back("the table saved differs");
    std::string out;
    for (const auto& d : diffs) out += (out.empty() ? "" : "; ") + d;
    return out;
}

std::string replay_past_polls(long limit) { return "the replay takes more than " + std::to_string(limit) + " polls"; }

long long polls_asked(const GameLog& log) {
    long long polls = 0;
    for (const ScriptItem& item : log.items) polls += item.kind == ScriptItem::wait ? item.count : 1;
    return polls;
}

}  // namespace kupra2
