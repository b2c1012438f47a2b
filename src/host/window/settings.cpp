#include "host/window/settings.h"

#include <ini.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/safe_file.h"

namespace kupra2 {

namespace {

std::optional<bool> parse_bool(std::string_view v) {
    if (v == "yes" || v == "true" || v == "on" || v == "1") return true;
    if (v == "no" || v == "false" || v == "off" || v == "0") return false;
    return std::nullopt;
}

// The whole text must be the number: "50%" stops the conversion at the percent sign and is
// refused, as are an empty value, one with a leading plus and one too large for an int.
std::optional<int> parse_int(std::string_view v, int lo, int hi) {
    int n = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || n < lo || n > hi) return std::nullopt;
    return n;
}

// The text for inih a line at a time, counting them, so that the handler
// knows the line of each setting; the lines in `blank` read as empty.
struct LineReader {
    std::string_view text;
    const std::set<int>* blank = nullptr;
    std::size_t at = 0;
    int line = 0;
};

char* read_line(char* out, int most, void* stream) {
    auto& r = *static_cast<LineReader*>(stream);
    if (r.at >= r.text.size() || most < 2) return nullptr;
    const std::size_t newline = r.text.find('\n', r.at);
    const std::size_t end = newline == std::string_view::npos ? r.text.size() : newline + 1;
    std::string_view line = r.text.substr(r.at, end - r.at);
    r.at = end;
    ++r.line;
    if (r.blank->count(r.line)) line = "\n";
    // A line longer than inih's buffer is cut there (and is one line still).
    const std::size_t n = std::min(line.size(), static_cast<std::size_t>(most - 1));
    std::memcpy(out, line.data(), n);
    out[n] = '\0';
    return out;
}

struct Parse {
    Settings s;
    const LineReader* reader = nullptr;
    std::map<int, std::string> bad;  // line: the setting that was not understood
};

// inih calls this for every setting; 0 marks the line as an error.
int on_setting(void* user, const char* section_c, const char* name_c, const char* value_c) {
    auto& p = *static_cast<Parse*>(user);
    const std::string_view section = section_c, name = name_c, value = value_c;
    auto fail = [&] {
        p.bad.emplace(p.reader->line, std::string(section) + "." + std::string(name) + " = " + std::string(value));
        return 0;
    };
    auto set_bool = [&](bool& field) {
        const auto b = parse_bool(value);
        if (!b) return fail();
        field = *b;
        return 1;
    };
    if (section == "window") {
        if (name == "view") {
            if (value == "auto")
                p.s.view.reset();
            else if (value == "sharp")
                p.s.view = ViewMode::sharp;
            else if (value == "fill")
                p.s.view = ViewMode::fill;
            else if (value == "4:3")
                p.s.view = ViewMode::stretched;
            else
                return fail();
            return 1;
        }
        if (name == "fullscreen") return set_bool(p.s.fullscreen);
        if (name == "maximized") return set_bool(p.s.maximized);
        if (name == "scale") {
            if (value == "auto") {
                p.s.scale = 0;
                return 1;
            }
            const auto n = parse_int(value, 1, Settings::max_scale);
            if (!n) return fail();
            p.s.scale = *n;
            return 1;
        }
    } else if (section == "sound") {
        if (name == "mute") return set_bool(p.s.muted);
        if (name == "volume") {
            const auto n = parse_int(value, 0, 100);
            if (!n) return fail();
            p.s.volume = *n;
            return 1;
        }
    } else if (section == "pause") {
        if (name == "when_unfocused") return set_bool(p.s.hold_unfocused);
    }
    // Written by a later version, or by hand: not ours to judge.
    return 1;
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view text, std::string& error, std::vector<int>* bad_lines) {
    error.clear();
    if (bad_lines) bad_lines->clear();
    // inih reads C strings: a NUL inside the text would end a line early.
    if (text.find('\0') != std::string_view::npos) {
        error = "holds a NUL byte";
        return std::nullopt;
    }
    // inih goes on past a line it rejects, so every other line still
    // counts, but it tells only of the first; the handler hears of each
    // value it rejects. A line of another kind (no `=`, a broken section)
    // is found by reading again with the lines known to be bad left empty,
    // until no new one turns up.
    std::map<int, std::string> bad;  // line: the setting, or empty
    std::set<int> blank;
    Settings s;
    for (;;) {
        LineReader reader{text, &blank};
        Parse p;
        p.reader = &reader;
        const int first = ini_parse_stream(read_line, &reader, on_setting, &p);
        if (first < 0) {
            error = "cannot be parsed";
            return std::nullopt;
        }
        s = p.s;
        bad.merge(p.bad);
        if (first == 0) break;
        bad.emplace(first, "");
        const std::size_t blanked = blank.size();
        for (const auto& [line, what] : bad) blank.insert(line);
        if (blank.size() == blanked || bad.size() > max_bad_lines_named) break;
    }
    if (bad.empty()) return s;
    if (bad_lines) bad_lines->push_back(bad.begin()->first);
    if (bad.size() == 1) {
        const auto& [line, what] = *bad.begin();
        error = "line " + std::to_string(line) + " is not understood" + (what.empty() ? "" : " (" + what + ")");
        return s;
    }
    if (bad_lines) bad_lines->clear();
    // One line of text for all of them, the first few named.
    std::string named;
    std::size_t n = 0;
    for (const auto& [line, what] : bad) {
        if (bad_lines) bad_lines->push_back(line);
        if (++n > max_bad_lines_named) continue;
        if (n > 1) named += n == bad.size() && bad.size() <= max_bad_lines_named ? " and " : ", ";
        named += std::to_string(line);
        if (!what.empty()) named += " (" + what + ")";
    }
    if (bad.size() > max_bad_lines_named) named += " and more";
    error = (bad.size() == 1 ? "line " + named + " is" : "lines " + named + " are") + " not understood";
    return s;
}

// A three-way merge by field. If the file has volume 40 while before and after both have 100, 40
// stays; if after has 80, 80 wins. A new field of Settings needs its own line here, or a change to
// it would not reach the file.
Settings changed_settings(const Settings& file, const Settings& before, const Settings& after) {
    Settings s = file;
    if (after.view != before.view) s.view = after.view;
    if (after.fullscreen != before.fullscreen) s.fullscreen = after.fullscreen;
    if (after.maximized != before.maximized) s.maximized = after.maximized;
    if (after.scale != before.scale) s.scale = after.scale;
    if (after.muted != before.muted) s.muted = after.muted;
    if (after.volume != before.volume) s.volume = after.volume;
    if (after.hold_unfocused != before.hold_unfocused) s.hold_unfocused = after.hold_unfocused;
    return s;
}

// The text comes from s alone, and on_setting must be able to read each value back: yes and no for
// switches, the names from view_mode_name, and auto for an unset view or a scale of 0.
std::string format_settings(const Settings& s) {
    auto yes = [](bool b) { return b ? "yes" : "no"; };
    std::ostringstream out;
    out << "# kupra2's settings, written by the game whenever one of them changes.\n"
           "\n"
           "[window]\n"
           "# auto (sharp where whole-number scaling fills the window or the\n"
           "# screen, fill otherwise), sharp, fill or 4:3\n"
           "view = "
        << (s.view ? view_mode_name(*s.view) : "auto")
        << "\n"
           "fullscreen = "
        << yes(s.fullscreen)
        << "\n"
           "maximized = "
        << yes(s.maximized)
        << "\n"
           "# the window's scale when it opens: auto (the largest that fits the\n"
           "# desktop) or 1 to "
        << Settings::max_scale
        << "\n"
           "scale = ";
    if (s.scale > 0)
        out << s.scale;
    else
        out << "auto";
    out << "\n"
           "\n"
           "[sound]\n"
           "mute = "
        << yes(s.muted)
        << "\n"
           "# 0 to 100\n"
           "volume = "
        << s.volume
        << "\n"
           "\n"
           "[pause]\n"
           "# hold the game and its sound while the window is in the background\n"
           "when_unfocused = "
        << yes(s.hold_unfocused) << "\n";
    return out.str();
}

std::filesystem::path SettingsFile::default_path() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    // An empty variable fails this test too, since its first character is the closing NUL.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return {};
        base = std::filesystem::path(home) / ".config";
    }
    return base / "kupra2" / "settings.ini";
}

Settings SettingsFile::load(std::string& warning) {
    warning.clear();
    brief_warning_.clear();
    held_ = Settings{};
    if (path_.empty()) return {};
    std::optional<std::string> text;
    try {
        text = read_file_bounded(path_, max_bytes, path_.string());
        if (!text) return {};
    } catch (const FileError& e) {
        // A folder on the way that is a file: no setting can be kept.
        for (std::filesystem::path at = path_.parent_path(); at.has_relative_path(); at = at.parent_path()) {
            struct stat st {};
            if (::stat(at.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                warning = "cannot keep the settings in " + path_.string() + ": " + at.string() +
                          " is not a folder; using the defaults";
                return {};
            }
        }
        warning = "cannot read the settings in " + path_.string() + " (" + e.failure + "); using the defaults";
        return {};
    }
    std::string error;
    std::vector<int> bad;
    const std::optional<Settings> s = parse_settings(*text, error, &bad);
    if (!s) {
        // The player's file stays as it is until a setting changes.
        warning = "the settings in " + path_.string() + ": " + error + "; using the defaults";
        brief_warning_ = warning;
        return {};
    }
    if (!error.empty()) {
        const bool one = bad.size() == 1;
        warning = "the settings in " + path_.string() + ": " + error +
                  (one ? "; that setting keeps its default" : "; those settings keep their defaults");
        // The window says the lines alone, short enough to be read whole.
        std::string lines;
        for (std::size_t i = 0; i < bad.size() && i < max_bad_lines_named; ++i) {
            if (i > 0) lines += i + 1 == bad.size() ? " and " : ", ";
            lines += std::to_string(bad[i]);
        }
        if (bad.size() > max_bad_lines_named) lines += " and more";
        brief_warning_ = (one ? "Settings: line " : "Settings: lines ") + lines + " of " + path_.filename().string() +
                         (one ? " is not understood; it keeps its default"
                              : " are not understood; they keep their defaults");
    }
    held_ = *s;
    return *s;
}

bool SettingsFile::update(const Settings& s, std::string& error) {
    error.clear();
    if (path_.empty() || (held_ && *held_ == s)) return true;
    const std::string shown = path_.string();
    try {
        // A first run may have no settings folder yet, so it is made before the lock and the
        // write.
        make_folders(path_.parent_path(), shown);
        // Another window may have changed other settings since this one
        // read the file: read it again under the lock, and change only the
        // settings that changed here.
        SafeWriter w;
        // The lock must come before the read: otherwise another window could write between this
        // read and the replacement, and its change would be lost.
        w.lock(path_, shown);
        // Stands in for the file's settings when the file is missing or its text cannot be parsed.
        // The parser's message in problem is not passed on.
        Settings now = held_.value_or(Settings{});
        std::string problem;
        if (const auto text = read_file_bounded(path_, max_bytes, shown))
            if (const auto in_file = parse_settings(*text, problem)) now = *in_file;
        const Settings merged = changed_settings(now, held_.value_or(Settings{}), s);
        w.begin(path_, shown);
        w.write_all(format_settings(merged));
        w.replace();
        // Reached after the replacement succeeded. A FileError before this leaves held_ as it was,
        // so a later call with the same settings tries again.
        held_ = merged;
    } catch (const FileError& e) {
        error = e.what();
        return false;
    }
    return true;
}

}  // namespace kupra2
