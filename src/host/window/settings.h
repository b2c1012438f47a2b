// The window's settings that outlive a run: how the picture is shown, full
// screen, the window's scale, the sound, and whether the game holds while
// the window is in the background. They are kept in an INI file,
// $XDG_CONFIG_HOME/kupra2/settings.ini (by default ~/.config/kupra2/),
// read at start and written, whole and at once, when a setting changes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/window/view.h"

namespace kupra2 {

struct Settings {
    // The view the player chose with F9; none: chosen for the window's or
    // the screen's size (sharp where whole-number scaling fills it, fill
    // otherwise).
    std::optional<ViewMode> view;
    bool fullscreen = false;
    // The window is maximized: it opens so, and comes back so from full
    // screen.
    bool maximized = false;
    // The window's scale when it opens; 0: the largest whole scale that
    // fits the desktop.
    int scale = 0;
    bool muted = false;
    int volume = 100;  // percent
    // Hold the game, and its sound, while the window has lost the focus.
    bool hold_unfocused = true;

    static constexpr int max_scale = 16;
    static constexpr int volume_step = 10;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// The settings in a file's text. A line the INI parser rejects, or a known
// setting with a value it cannot take, keeps the default for that setting
// alone, and error names every such line (the first max_bad_lines_named of
// them, and says there are more), as do bad_lines when given. Settings and
// sections it does not know are left alone, and settings it does not
// mention keep their defaults. None only for a text that holds a NUL byte.
constexpr std::size_t max_bad_lines_named = 10;
std::optional<Settings> parse_settings(std::string_view text, std::string& error,
                                       std::vector<int>* bad_lines = nullptr);

// The settings in a file, with those that changed from `before` to `after`
// (in this window) changed.
Settings changed_settings(const Settings& file, const Settings& before, const Settings& after);

// The file's text for the settings.
std::string format_settings(const Settings& s);

// The settings file: where it is, what it held when read, and writing it
// when a setting changes.
class SettingsFile {
public:
    // An empty path keeps nothing: the defaults at every start.
    explicit SettingsFile(std::filesystem::path path) : path_(std::move(path)) {}

    // $XDG_CONFIG_HOME/kupra2/settings.ini, or ~/.config/kupra2/settings.ini
    // when XDG_CONFIG_HOME is unset, empty or not absolute; empty when
    // neither it nor HOME is usable.
    static std::filesystem::path default_path();

    const std::filesystem::path& path() const { return path_; }

    // The longest settings file read: far more than any settings file.
    static constexpr std::size_t max_bytes = 64 * 1024;

    // The settings in the file. A missing file gives the defaults; an
    // unreadable one (a directory, a named pipe, a file over max_bytes) the
    // defaults and a one-line warning, as does a value not understood for
    // its setting alone. The file itself is not touched.
    Settings load(std::string& warning);
    // The last load's warning in few enough words for the window: the file's
    // name and the lines not understood; empty when there was none.
    const std::string& brief_warning() const { return brief_warning_; }

    // Writes the settings when they differ from what the file holds (as
    // read or last written), through the safe writer: the file re-read
    // under its lock and only the settings changed here changed in it, so
    // that two windows keep each other's changes; its mode and a link to it
    // kept, a read-only file left as it is. Returns false with a one-line
    // error when the file cannot be written.
    bool update(const Settings& s, std::string& error);

private:
    std::filesystem::path path_;
    std::optional<Settings> held_;  // what the file holds, when known
    std::string brief_warning_;
};

}  // namespace kupra2
