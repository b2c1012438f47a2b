/*
 * Turns settings into INI text and back, and keeps them in a file that several windows may share.
 * Loading reads a bounded amount of text, parses it over the defaults and remembers the result in
 * held_. Updating compares the new settings with held_, and when they differ it reads the file
 * again under a lock, merges the changes and replaces the whole file. File errors are caught here
 * and come back as a warning or an error text.
 */
#include "host/window/settings.h"

#include <ini.h>

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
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

struct Parse {
    Settings s;
    int bad_line = 0;
    std::string bad;  // the setting that was not understood
};

// inih calls this for every setting; 0 marks the line as an error.
int on_setting(void* user, const char* section_c, const char* name_c, const char* value_c) {
    auto& p = *static_cast<Parse*>(user);
    const std::string_view section = section_c, name = name_c, value = value_c;
    // Keeps the first refused setting for the message; later ones still return 0 but do not
    // replace it.
    auto fail = [&] {
        if (p.bad.empty()) p.bad = std::string(section) + "." + std::string(name) + " = " + std::string(value);
        return 0;
    };
    // The field is written after the value is understood, so a bad value leaves what was there:
    // the default, or the value of an earlier line for the same setting.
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
            // The range starts at 1 because 0 stands for auto inside Settings; a written "scale =
            // 0" is refused.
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

std::optional<Settings> parse_settings(std::string_view text, std::string& error) {
    error.clear();
    // inih reads a C string: a NUL inside the text would end it early.
    if (text.find('\0') != std::string_view::npos) {
        error = "holds a NUL byte";
        return std::nullopt;
    }
    Parse p;
    // The view need not end in a NUL, which the C parser relies on; the copy does.
    const std::string copy(text);
    // inih goes on past a line it rejects: every other line still counts.
    const int line = ini_parse_string(copy.c_str(), on_setting, &p);
    if (line < 0) {
        error = "cannot be parsed";
        return std::nullopt;
    }
    if (line > 0) {
        error = "line " + std::to_string(line) + " is not understood";
        if (!p.bad.empty()) error += " (" + p.bad + ")";
    }
    return p.s;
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
    // Set before anything can fail, so that after an early return update compares with the
    // defaults the caller was given.
    held_ = Settings{};
    if (path_.empty()) return {};
    std::optional<std::string> text;
    try {
        text = read_file_bounded(path_, max_bytes, path_.string());
        if (!text) return {};
    } catch (const FileError& e) {
        // A folder on the way that is a file: no setting can be kept.
        for (std::filesystem::path at = path_.parent_path(); at.has_relative_path(); at = at.parent_path()) {
            // Walks up from the settings folder to the root. If .config is a plain file, stat
            // fails on .config/kupra2 below it and then finds .config itself, which the warning
            // names. Since stat follows links, a link to a folder passes.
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
    const std::optional<Settings> s = parse_settings(*text, error);
    if (!s) {
        // The player's file stays as it is until a setting changes.
        warning = "the settings in " + path_.string() + ": " + error + "; using the defaults";
        return {};
    }
    if (!error.empty())
        warning = "the settings in " + path_.string() + ": " + error + "; that setting keeps its default";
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
