// The window's settings file: read, written when a setting changes, and a
// malformed or missing file giving the defaults without being touched.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "host/window/settings.h"

namespace kupra2 {
namespace {

namespace fs = std::filesystem;

// Tests the settings at two levels: parsing and formatting as text in memory, and a SettingsFile
// working on real files. The text tests pass strings to parse_settings and compare the resulting
// Settings and the error message. The fixture tests prepare files in a scratch directory, usually
// call load and then update on a SettingsFile, and check the returned values, the warnings and the
// bytes left on disk. The read and write helpers bypass SettingsFile, so a test sees what the file
// holds and not what the object remembers.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the next statement can already load it. Opening truncates: earlier contents are
// replaced, not added to.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

class SettingsFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory. Ids are reused, so SetUp also clears whatever a killed run may have left
        // under the same name.
        dir_ = fs::path(testing::TempDir()) / ("kupra2-settings-test-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The files in the directory of the settings, by name.
    std::vector<std::string> files_in(const fs::path& d) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
        // Directory iteration has no specified order; sorting lets the result be compared with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
};

// A shared sample that has to differ from Settings{}: the missing-file test counts on an update
// with it creating the file, where an update with the defaults does not.
Settings changed() {
    Settings s;
    s.view = ViewMode::stretched;
    s.fullscreen = true;
    s.maximized = true;
    s.scale = 3;
    s.muted = true;
    s.volume = 40;
    s.hold_unfocused = false;
    return s;
}

TEST(Settings, WhatIsWrittenReadsBackTheSame) {
    // The first element stays at the defaults, so the round trip covers them as well as the three
    // view modes set below.
    Settings views[4];
    views[1].view = ViewMode::sharp;
    views[2].view = ViewMode::fill;
    views[3] = changed();
    Settings low;
    // These are the ends of the accepted ranges. Volume 0 and max_scale must survive, while the
    // test of bad values has -1, 101 and scales 0 and 17 refused.
    low.volume = 0;
    low.scale = Settings::max_scale;
    for (const Settings& s : {views[0], views[1], views[2], views[3], low}) {
        std::string error;
        const auto back = parse_settings(format_settings(s), error);
        // ASSERT rather than EXPECT, because the next line dereferences the optional.
        ASSERT_TRUE(back) << error << "\n" << format_settings(s);
        EXPECT_TRUE(*back == s) << format_settings(s);
    }
}

TEST(Settings, AHandWrittenFileKeepsTheDefaultsItDoesNotMentionAndIgnoresWhatItDoesNotKnow) {
    std::string error;
    // The text mixes the accepted forms: "=" with and without spaces, ":" as separator, and both
    // ";" and "#" comments. An unknown key in a known section and a whole unknown section are
    // passed over without failing the parse.
    const auto s = parse_settings(
        "; by hand\n"
        "[sound]\n"
        "volume=70\n"
        "colour = purple\n"
        "[window]\n"
        "# comment\n"
        "fullscreen = on\n"
        "view: fill\n"
        "[later]\n"
        "anything = at all\n",
        error);
    ASSERT_TRUE(s) << error;
    Settings want;
    want.volume = 70;
    want.fullscreen = true;
    want.view = ViewMode::fill;
    EXPECT_TRUE(*s == want);
    // An empty file is the defaults.
    EXPECT_TRUE(parse_settings("", error) == Settings{});
}

// The expected result for texts in which "mute = yes" is the one setting understood that differs
// from the defaults.
Settings want_muted() {
    Settings s;
    s.muted = true;
    return s;
}

TEST(Settings, AValueNotUnderstoodKeepsTheDefaultForItsSettingAloneNamingItsLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A bad line that has a key is quoted as section.key = value; one without, such as a broken
    // header or loose words, is given by number alone. After the broken header "[window", the line
    // "view = fill" neither takes effect nor is reported. One bad line gives "line N is", several
    // give "lines ... are".
    const Case cases[] = {
        {"[window]\nview = wide\n", "line 2 is not understood (window.view = wide)"},
        {"[sound]\nvolume = 101\n", "line 2 is not understood (sound.volume = 101)"},
        {"[sound]\nvolume = -1\n", "line 2 is not understood (sound.volume = -1)"},
        {"[sound]\nvolume = 5x\n", "line 2 is not understood (sound.volume = 5x)"},
        {"[window]\nscale = 0\n", "line 2 is not understood (window.scale = 0)"},
        {"[window]\nscale = 17\n", "line 2 is not understood (window.scale = 17)"},
        {"[window]\nfullscreen = maybe\n", "line 2 is not understood (window.fullscreen = maybe)"},
        {"[pause]\nwhen_unfocused =\n", "line 2 is not understood (pause.when_unfocused = )"},
        {"[window\nview = fill\n", "line 1 is not understood"},
        {"[window]\n\njust words\n", "line 3 is not understood"},
        // Every bad line is named, of either kind, in the file's order.
        {"[window]\nview = wide\nscale = 99\n[sound]\nvolume = loud\n",
         "lines 2 (window.view = wide), 3 (window.scale = 99) and 5 (sound.volume = loud) are not understood"},
        {"just words\n[window]\nview = wide\n[sound\n", "lines 1, 3 (window.view = wide) and 4 are not understood"},
        {"[window]\nview = wide\nmore words\nstill more\n", "lines 2 (window.view = wide), 3 and 4 are not understood"},
    };
    for (const Case& c : cases) {
        std::string error;
        // An empty optional never equals a Settings, so this also checks that bad lines still
        // yield a result, with the error text filled in beside it.
        EXPECT_TRUE(parse_settings(c.text, error) == Settings{}) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // The other settings stand.
    std::string error;
    // The bad volume stands before a good mute in the same section, and the good view before a bad
    // scale, so a fault must not spill over to its neighbours in either direction.
    const auto s = parse_settings("[sound]\nvolume = 150\nmute = yes\n[window]\nview = fill\nscale = 0\n", error);
    Settings want;
    want.muted = true;
    want.view = ViewMode::fill;
    EXPECT_TRUE(s == want);
    EXPECT_EQ(error, "lines 2 (sound.volume = 150) and 6 (window.scale = 0) are not understood");
    // A line longer than the parser's buffer is still one line, and the
    // lines are counted on past it.
    std::vector<int> lines;
    EXPECT_TRUE(parse_settings("[window]\nview = " + std::string(300, 'w') + "\nwords\n[sound]\nmute = yes\n", error,
                               &lines) == want_muted());
    EXPECT_EQ(lines, (std::vector<int>{2, 3}));
    // Past ten the rest are not named, but they are known.
    std::string many = "[sound]\n";
    for (int i = 0; i < 12; ++i) many += "volume = loud\n";
    EXPECT_TRUE(parse_settings(many + "mute = yes\n", error, &lines) == want_muted());
    EXPECT_EQ(lines.size(), 12u);
    EXPECT_EQ(error,
              "lines 2 (sound.volume = loud), 3 (sound.volume = loud), 4 (sound.volume = loud), 5 "
              "(sound.volume = loud), 6 (sound.volume = loud), 7 (sound.volume = loud), 8 (sound.volume = "
              "loud), 9 (sound.volume = loud), 10 (sound.volume = loud), 11 (sound.volume = loud) and more "
              "are not understood");
    // A NUL would end the text early for the parser.
    EXPECT_FALSE(parse_settings(std::string_view("[window]\0view = fill\n", 21), error));
    // The length 21 is passed explicitly (8 for the header, 1 for the NUL, 12 for the rest), since
    // a view made from the bare literal would stop at the NUL. Unlike a bad line, this fails the
    // whole parse and gives no settings.
    EXPECT_EQ(error, "holds a NUL byte");
}

TEST_F(SettingsFileTest, AMissingFileGivesTheDefaultsAndIsNotCreatedUntilASettingChanges) {
    const fs::path path = dir_ / "kupra2" / "settings.ini";
    SettingsFile file(path);
    std::string warning, error;
    EXPECT_TRUE(file.load(warning) == Settings{});
    EXPECT_EQ(warning, "");
    // Equal to what load returned, so update succeeds without writing, and not even the folder is
    // made.
    EXPECT_TRUE(file.update(Settings{}, error)) << error;
    EXPECT_FALSE(fs::exists(path.parent_path()));

    // A change makes the folder and the file, with nothing left beside it.
    EXPECT_TRUE(file.update(changed(), error)) << error;
    EXPECT_EQ(files_in(path.parent_path()), std::vector<std::string>{"settings.ini"});
    // A second object has to take its values from disk, so this proves the file's contents and not
    // the first object's memory.
    SettingsFile again(path);
    EXPECT_TRUE(again.load(warning) == changed());
    EXPECT_EQ(warning, "");
}

TEST_F(SettingsFileTest, ABadValueDefaultsThatSettingAloneWithAOneLineWarningAndStaysUntilASettingChanges) {
    const fs::path path = dir_ / "settings.ini";
    const std::string players = "[window]\nview = sharp\nscale = huge\n[sound]\nmute = yes\n";
    write(path, players);
    SettingsFile file(path);
    std::string warning, error;
    Settings read_back;
    read_back.view = ViewMode::sharp;
    read_back.muted = true;
    EXPECT_TRUE(file.load(warning) == read_back);
    EXPECT_EQ(warning, "the settings in " + path.string() +
                           ": line 3 is not understood (window.scale = huge); that setting keeps its default");
    EXPECT_EQ(warning.find('\n'), std::string::npos);
    // Nothing changed: the player's file stays as it is.
    EXPECT_TRUE(file.update(read_back, error)) << error;
    EXPECT_EQ(read(path), players);
    // A setting changes: now it is written, whole, the others kept.
    Settings louder = read_back;
    louder.volume = 60;
    EXPECT_TRUE(file.update(louder, error)) << error;
    // The whole text is compared with fresh output, so the line "scale = huge" is gone once a
    // setting has been written.
    EXPECT_EQ(read(path), format_settings(louder));
}

TEST_F(SettingsFileTest, ThreeBadLinesAreAllNamedInTheWarningAndInTheWindowsShortOne) {
    const fs::path path = dir_ / "settings.ini";
    write(path, "[window]\nview = wide\nscale = huge\n[sound]\nmute = yes\nvolume\n");
    SettingsFile file(path);
    std::string warning;
    EXPECT_TRUE(file.load(warning) == want_muted());
    EXPECT_EQ(warning, "the settings in " + path.string() +
                           ": lines 2 (window.view = wide), 3 (window.scale = huge) and 6 are not understood; those "
                           "settings keep their defaults");
    // The short form names the file without its folder and gives line numbers only. It follows the
    // latest load, which is why a clean reload below empties it.
    EXPECT_EQ(file.brief_warning(),
              "Settings: lines 2, 3 and 6 of settings.ini are not understood; they keep their defaults");
    // Mended, the file warns no more.
    write(path, "[sound]\nmute = yes\n");
    EXPECT_TRUE(file.load(warning) == want_muted());
    EXPECT_EQ(warning, "");
    EXPECT_EQ(file.brief_warning(), "");
}

TEST_F(SettingsFileTest, TwoWindowsKeepEachOthersChanges) {
    const fs::path path = dir_ / "settings.ini";
    // Both objects load before either writes, so each holds settings that are stale once the other
    // has updated.
    SettingsFile a(path), b(path);
    std::string warning, error;
    Settings in_a = a.load(warning), in_b = b.load(warning);
    in_a.muted = true;
    ASSERT_TRUE(a.update(in_a, error)) << error;
    in_b.view = ViewMode::fill;
    in_b.maximized = true;
    // in_b still says not muted, yet the mute written by a must survive. An update therefore has
    // to carry over only what its caller changed since its own last known state, not the whole
    // struct.
    ASSERT_TRUE(b.update(in_b, error)) << error;
    in_a.volume = 30;
    // The same the other way round: in_a has never seen the fill view or the maximized flag, and
    // writing its volume of 30 must not undo them.
    ASSERT_TRUE(a.update(in_a, error)) << error;
    Settings both;
    both.muted = true;
    both.view = ViewMode::fill;
    both.maximized = true;
    both.volume = 30;
    SettingsFile again(path);
    EXPECT_TRUE(again.load(warning) == both) << read(path);
    EXPECT_EQ(files_in(dir_), std::vector<std::string>{"settings.ini"});
}

TEST_F(SettingsFileTest, ALinkIsWrittenThroughAndAReadOnlyFileIsKeptWithAMessage) {
    fs::create_directories(dir_ / "dotfiles");
    write(dir_ / "dotfiles" / "kupra2.ini", format_settings(Settings{}));
    // An unusual mode set on purpose, so the check further down can tell whether the rewrite kept
    // the target's permissions or gave it default ones.
    ASSERT_EQ(::chmod((dir_ / "dotfiles" / "kupra2.ini").c_str(), 0600), 0);
    fs::create_symlink(dir_ / "dotfiles" / "kupra2.ini", dir_ / "settings.ini");
    SettingsFile linked(dir_ / "settings.ini");
    std::string warning, error;
    linked.load(warning);
    ASSERT_TRUE(linked.update(changed(), error)) << error;
    // Renaming a new file onto the link's own path would have replaced the link with a regular
    // file and left the target with its old text.
    EXPECT_TRUE(fs::is_symlink(dir_ / "settings.ini"));
    EXPECT_EQ(read(dir_ / "dotfiles" / "kupra2.ini"), format_settings(changed()));
    EXPECT_EQ(fs::status(dir_ / "dotfiles" / "kupra2.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const fs::path path = dir_ / "ro" / "settings.ini";
    fs::create_directories(path.parent_path());
    write(path, "[sound]\nmute = yes\n");
    // Replacing a file by rename needs write permission on its folder only, so the mode by itself
    // would not stop an update; the refusal has to come from a check of the file.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    SettingsFile ro(path);
    Settings s = ro.load(warning);
    EXPECT_TRUE(s.muted);
    s.volume = 10;
    EXPECT_FALSE(ro.update(s, error));
    EXPECT_EQ(error, path.string() + ": is read-only");
    EXPECT_EQ(read(path), "[sound]\nmute = yes\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(files_in(path.parent_path()), std::vector<std::string>{"settings.ini"});
}

TEST_F(SettingsFileTest, OddFilesWarnAtOnceAtTheStart) {
    struct Case {
        const char* what;
        // Builds the odd object inside the folder it is given and returns the path to hand to
        // SettingsFile.
        std::function<fs::path(const fs::path&)> make;  // the settings' path
        std::string warning;                            // after the path
    };
    const Case cases[] = {
        {"a directory",
         [](const fs::path& d) {
             fs::create_directories(d / "settings.ini");
             return d / "settings.ini";
         },
         " (is a directory); using the defaults"},
        {"a named pipe",
         [](const fs::path& d) {
             ::mkfifo((d / "settings.ini").c_str(), 0644);
             // Opening a pipe for reading blocks until a writer comes, and none does here, so load
             // has to look at the file type first or the test would hang.
             return d / "settings.ini";
         },
         " (is not a regular file (a named pipe)); using the defaults"},
        {"a gigabyte",
         [](const fs::path& d) {
             std::ofstream big(d / "settings.ini", std::ios::binary);
             // Seeking to the last position and writing one byte gives a file of exactly 1 GiB.
             // Where the file system supports holes, it takes almost no disk space.
             big.seekp((1 << 30) - 1);
             big.put('\n');
             return d / "settings.ini";
         },
         " (is larger than 64 KiB); using the defaults"},
        {"its folder a file",
         [](const fs::path& d) {
             write(d / "kupra2", "x");
             return d / "kupra2" / "settings.ini";
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, since they would otherwise collide on the same settings.ini.
        const fs::path d = dir_ / c.what;
        fs::create_directories(d);
        const fs::path path = c.make(d);
        SettingsFile file(path);
        std::string warning;
        EXPECT_TRUE(file.load(warning) == Settings{});
        // An empty warning marks the case whose message is worded differently: it blames the
        // folder, not the file, and says "cannot keep" instead of "cannot read".
        if (c.warning.empty())
            EXPECT_EQ(warning, "cannot keep the settings in " + path.string() + ": " + (d / "kupra2").string() +
                                   " is not a folder; using the defaults");
        else
            EXPECT_EQ(warning, "cannot read the settings in " + path.string() + c.warning);
    }
}

TEST_F(SettingsFileTest, TheFileIsWrittenOnlyWhenASettingDiffersFromWhatItHolds) {
    const fs::path path = dir_ / "settings.ini";
    write(path, format_settings(changed()));
    SettingsFile file(path);
    std::string warning, error;
    ASSERT_TRUE(file.load(warning) == changed()) << warning;
    // The same settings again: the file is not rewritten (a mark put in it
    // survives).
    write(path, format_settings(changed()) + "# mark\n");
    // The file's text has changed since the load but its settings have not. The comparison is
    // between settings, so nothing is written.
    EXPECT_TRUE(file.update(changed(), error)) << error;
    EXPECT_EQ(read(path), format_settings(changed()) + "# mark\n");
    Settings louder = changed();
    louder.volume = 50;
    EXPECT_TRUE(file.update(louder, error)) << error;
    // With a real difference the file is written anew as a whole, and the mark goes with the old
    // text.
    EXPECT_EQ(read(path), format_settings(louder));
}

TEST_F(SettingsFileTest, AFailedWriteLeavesWhatWasThereAndSaysWhy) {
    // The settings' folder cannot be made: a file stands in its place.
    write(dir_ / "blocker", "x");
    SettingsFile blocked(dir_ / "blocker" / "settings.ini");
    std::string error;
    // No load comes before this update, so the obstacle has to be found and reported by update
    // itself.
    EXPECT_FALSE(blocked.update(changed(), error));
    EXPECT_NE(error.find("blocker is not a folder"), std::string::npos) << error;
    EXPECT_EQ(read(dir_ / "blocker"), "x");

    // The file cannot be replaced (a folder of that name): the folder
    // stays, and no temporary file is left beside it.
    fs::create_directories(dir_ / "conf" / "settings.ini");
    SettingsFile file(dir_ / "conf" / "settings.ini");
    EXPECT_FALSE(file.update(changed(), error));
    EXPECT_NE(error.find("settings.ini: is a directory"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(dir_ / "conf" / "settings.ini"));
    EXPECT_EQ(files_in(dir_ / "conf"), std::vector<std::string>{"settings.ini"});
}

TEST(Settings, TheFileLivesUnderXdgConfigHomeOrTheHomesConfig) {
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        const char* want;
    };
    // XDG_CONFIG_HOME counts only when it is an absolute path; unset, empty and relative values
    // all fall back to .config under HOME. With neither usable the path is empty, and HOME is not
    // needed when the first one serves.
    const Case cases[] = {
        {"/x/conf", "/h", "/x/conf/kupra2/settings.ini"},
        {nullptr, "/h", "/h/.config/kupra2/settings.ini"},
        {"", "/h", "/h/.config/kupra2/settings.ini"},
        {"relative", "/h", "/h/.config/kupra2/settings.ini"},
        {nullptr, nullptr, ""},
        {"/x/conf", nullptr, "/x/conf/kupra2/settings.ini"},
    };
    const char* xdg_before = std::getenv("XDG_CONFIG_HOME");
    const char* home_before = std::getenv("HOME");
    // Copied because setenv and unsetenv may invalidate what getenv returned. After the loop the
    // two pointers are only tested for null, which tells a variable that was unset from one that
    // was empty.
    const std::string saved_xdg = xdg_before ? xdg_before : "", saved_home = home_before ? home_before : "";
    for (const Case& c : cases) {
        c.xdg ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        // EXPECT lets the loop run on after a mismatch. An ASSERT would leave the test early and
        // skip the restoring below, and the environment is shared by the tests that run later in
        // this process.
        EXPECT_EQ(SettingsFile::default_path().string(), c.want)
            << "XDG_CONFIG_HOME " << (c.xdg ? c.xdg : "unset") << ", HOME " << (c.home ? c.home : "unset");
    }
    xdg_before ? setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    home_before ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace kupra2
