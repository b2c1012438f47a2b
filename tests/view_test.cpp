// Where the picture goes in a window of each size and mode, the rows a
// present must redraw, and the numbering of screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <tuple>
#include <vector>

#include "host/kernel/host_kernel.h"
#include "host/window/user_dirs.h"
#include "host/window/view.h"
#include "platform/display.h"

namespace kupra2 {
namespace {

TEST(View, PictureRectangles) {
    struct Case {
        ViewMode mode;
        int w, h;
        ViewRect want;
    };
    const Case cases[] = {
        // Sharp: the largest whole number, centred on black.
        {ViewMode::sharp, 1280, 800, {0, 0, 1280, 800}},
        {ViewMode::sharp, 1500, 900, {110, 50, 1280, 800}},
        {ViewMode::sharp, 1920, 1080, {320, 140, 1280, 800}},
        {ViewMode::sharp, 640, 400, {0, 0, 640, 400}},
        // ... and in an output smaller than the picture, the fill rectangle.
        {ViewMode::sharp, 600, 480, {0, 52, 600, 375}},
        // Fill: the largest 16:10 rectangle.
        {ViewMode::fill, 1500, 900, {30, 0, 1440, 900}},
        {ViewMode::fill, 1920, 1080, {96, 0, 1728, 1080}},
        {ViewMode::fill, 1280, 1024, {0, 112, 1280, 800}},
        // 4:3: the largest 4:3 rectangle.
        {ViewMode::stretched, 1500, 900, {150, 0, 1200, 900}},
        {ViewMode::stretched, 1920, 1080, {240, 0, 1440, 1080}},
        {ViewMode::stretched, 1280, 1024, {0, 32, 1280, 960}},
    };
    for (const Case& c : cases) {
        const ViewRect r = picture_rect(c.mode, c.w, c.h);
        EXPECT_EQ(r, c.want) << view_mode_name(c.mode) << " in " << c.w << "x" << c.h << ": got " << r.x << "," << r.y
                             << " " << r.w << "x" << r.h;
    }
}

TEST(View, TheWholeNumberStepReachesTheRectangleSoTheLinearStepOnlyShrinks) {
    struct Case {
        ViewRect r;
        int x, y;
    };
    for (const Case& c : {Case{{0, 0, 1440, 900}, 3, 3}, Case{{0, 0, 1280, 800}, 2, 2}, Case{{0, 0, 1200, 900}, 2, 3},
                          Case{{0, 0, 600, 375}, 1, 1}}) {
        const Prescale p = prescale_for(c.r);
        EXPECT_EQ(p.x, c.x) << c.r.w << "x" << c.r.h;
        EXPECT_EQ(p.y, c.y) << c.r.w << "x" << c.r.h;
        EXPECT_GE(Display::width * p.x, c.r.w);
        EXPECT_LT(Display::width * p.x, 2 * c.r.w);
    }
}

TEST(View, TheWindowOpensAtTheLargestWholeScaleThatFitsTheDesktop) {
    struct Case {
        int wanted, usable_w, usable_h;
        int scale;
    };
    const Case cases[] = {
        // Usable areas of common desktops, a panel taken off.
        {0, 1920, 1040, 2},  // 3x would be 1920x1200
        {0, 1366, 740, 1},   // 2x would be 1280x800: too high
        {0, 1280, 800, 2},   // exactly 2x
        {0, 1280, 799, 1},
        {0, 2560, 1400, 3},
        {0, 3840, 2100, 5},
        {0, 640, 400, 1},
        {0, 500, 300, 1},  // smaller than the picture: still 1x
        // The player's scale, where it fits.
        {1, 3840, 2100, 1},
        {3, 3840, 2100, 3},
        {3, 1920, 1040, 2},
        {16, 1366, 740, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_scale(c.wanted, c.usable_w, c.usable_h), c.scale)
            << "scale " << c.wanted << " on " << c.usable_w << "x" << c.usable_h;
}

TEST(View, TheAutomaticViewIsSharpOnlyWhereWholeNumberScalingFillsTheWindowOrTheScreen) {
    struct Case {
        int w, h;
        ViewMode want;
    };
    const Case cases[] = {
        // Full screens.
        {1920, 1080, ViewMode::fill},   // 2x is 1280 of fill's 1728
        {1366, 768, ViewMode::fill},    // 1x is 640 of 1229
        {2560, 1440, ViewMode::fill},   // 3x is 1920 of 2304
        {2560, 1600, ViewMode::sharp},  // 4x fills it
        {1920, 1200, ViewMode::sharp},  // 3x fills it
        {3840, 2160, ViewMode::sharp},  // 5x is 3200 of 3456: within a tenth
        {1280, 1024, ViewMode::sharp},  // 2x is as wide as fill
        // Windows at the scale they open with are sharp.
        {640, 400, ViewMode::sharp},
        {1280, 800, ViewMode::sharp},
        {1920, 1200, ViewMode::sharp},
        // ... a little larger, still sharp; a tenth and more, filled.
        {700, 430, ViewMode::sharp},  // 640 of 688: within a tenth
        {712, 445, ViewMode::fill},   // 640 of 712
        // Maximized on the desktops, a panel taken off.
        {1366, 740, ViewMode::fill},   // 1x is 640 of 1184
        {1920, 1040, ViewMode::fill},  // 2x is 1280 of 1664
        {2560, 1560, ViewMode::fill},  // 3x is 1920 of 2496
        // Smaller than the picture: sharp, which shows the fill rectangle.
        {600, 375, ViewMode::sharp},
    };
    for (const Case& c : cases) EXPECT_EQ(automatic_view(c.w, c.h), c.want) << c.w << "x" << c.h;
}

TEST(View, F9StepsThroughTheThreeModesAndBack) {
    EXPECT_EQ(next_view_mode(ViewMode::sharp), ViewMode::fill);
    EXPECT_EQ(next_view_mode(ViewMode::fill), ViewMode::stretched);
    EXPECT_EQ(next_view_mode(ViewMode::stretched), ViewMode::sharp);
}

// The rows [first, last) of the area in which `frame` differs from `shown`.
std::pair<int, int> update_changed_rows(const std::uint32_t* frame, std::uint32_t* shown,
                                        const PictureRows& rows = PictureRows().set()) {
    const ChangedArea area = update_changed_area(frame, shown, rows);
    return {area.first, area.last};
}

TEST(View, ChangedRowsSpanTheFirstToTheLastDifferenceAndAreCopied) {
    const std::vector<std::uint32_t> shown(Display::width * Display::height, 0x112233);
    std::vector<std::uint32_t> a = shown, frame = shown;
    const auto same = update_changed_rows(frame.data(), a.data());
    EXPECT_EQ(same.first, same.second);
    frame[17 * Display::width + 639] = 0;
    frame[42 * Display::width] = 0;
    EXPECT_EQ(update_changed_rows(frame.data(), a.data()), std::pair(17, 43));
    EXPECT_EQ(a, frame);
    EXPECT_EQ(update_changed_rows(frame.data(), a.data()), std::pair(0, 0));
    frame[399 * Display::width + 5] = 1;
    a = shown;
    EXPECT_EQ(update_changed_rows(frame.data(), a.data()), std::pair(17, 400));
    EXPECT_EQ(a, frame);
    // Only the rows asked for are compared and copied: a difference
    // elsewhere stays.
    a = shown;
    PictureRows rows;
    rows.set(42);
    rows.set(100);
    EXPECT_EQ(update_changed_rows(frame.data(), a.data(), rows), std::pair(42, 43));
    EXPECT_EQ(a[42 * Display::width], 0u);
    EXPECT_EQ(a[17 * Display::width + 639], 0x112233u);
    EXPECT_EQ(a[399 * Display::width + 5], 0x112233u);
}

TEST(View, TheChangedAreaNarrowsToTheColumnsThatDiffer) {
    const std::vector<std::uint32_t> shown(Display::width * Display::height, 0x112233);
    struct Case {
        std::vector<std::pair<int, int>> changed;  // (row, column) of each differing pixel
        ChangedArea want;
    };
    const std::vector<Case> cases = {
        {{}, {0, 0, 0, 0}},
        // An odd and an even column at each end of a pair of pixels.
        {{{5, 0}}, {5, 6, 0, 1}},
        {{{5, 1}}, {5, 6, 1, 2}},
        {{{5, 638}}, {5, 6, 638, 639}},
        {{{5, 639}}, {5, 6, 639, 640}},
        {{{7, 256}, {7, 311}}, {7, 8, 256, 312}},
        // The columns of all the rows, though each row differs in fewer.
        {{{10, 300}, {12, 100}, {30, 401}}, {10, 31, 100, 402}},
        {{{0, 0}, {399, 639}}, {0, 400, 0, 640}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> a = shown, frame = shown;
        for (auto [y, x] : c.changed) frame[y * Display::width + x] = 0x445566;
        const ChangedArea got = update_changed_area(frame.data(), a.data());
        EXPECT_EQ(std::tuple(got.first, got.last, got.left, got.right),
                  std::tuple(c.want.first, c.want.last, c.want.left, c.want.right))
            << c.changed.size() << " changed";
        EXPECT_EQ(a, frame);
    }
}

// Given the columns that may have changed, only those are compared and
// copied (from an even column to an even one): a difference outside them
// is not the present's.
TEST(View, TheChangedAreaLooksOnlyWithinTheColumnsAskedFor) {
    const std::vector<std::uint32_t> shown(Display::width * Display::height, 0x112233);
    struct Case {
        int left, right;                           // the columns asked for
        std::vector<std::pair<int, int>> changed;  // (row, column) of each differing pixel
        ChangedArea want;
        int copied;  // how many of the differing pixels are copied
    };
    const std::vector<Case> cases = {
        {248, 296, {{20, 250}, {21, 290}}, {20, 22, 250, 291}, 2},
        {248, 296, {{20, 247}, {20, 296}}, {0, 0, 0, 0}, 0},
        {248, 296, {{20, 247}, {20, 248}, {20, 295}, {20, 296}}, {20, 21, 248, 296}, 2},
        // An odd column asked for takes in the whole pair.
        {249, 295, {{20, 248}, {20, 295}}, {20, 21, 248, 296}, 2},
        {0, 640, {{5, 0}, {6, 639}}, {5, 7, 0, 640}, 2},
        {300, 300, {{5, 300}}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> a = shown, frame = shown;
        for (auto [y, x] : c.changed) frame[y * Display::width + x] = 0x445566;
        PictureArea area;
        PictureRows rows;
        for (int y = 0; y < 30; ++y) rows.set(y);
        area.add(rows, c.left, c.right);
        const ChangedArea got = update_changed_area(frame.data(), a.data(), area);
        EXPECT_EQ(std::tuple(got.first, got.last, got.left, got.right),
                  std::tuple(c.want.first, c.want.last, c.want.left, c.want.right))
            << c.left << "-" << c.right;
        int copied = 0;
        for (auto [y, x] : c.changed) copied += a[y * Display::width + x] == 0x445566u;
        EXPECT_EQ(copied, c.copied) << c.left << "-" << c.right;
    }
}

TEST(View, ScreenshotsAreNumberedOnFromTheHighest) {
    const auto dir = std::filesystem::path(testing::TempDir()) / "kupra2-view-test";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    EXPECT_EQ(next_screenshot_path(dir).filename(), "kupra2-0001.png");
    for (const char* name : {"kupra2-0001.png", "kupra2-0007.png", "kupra2-x.png", "kupra2-0099.txt", "other-0050.png"})
        std::ofstream(dir / name) << "x";
    EXPECT_EQ(next_screenshot_path(dir).filename(), "kupra2-0008.png");
    std::ofstream(dir / "kupra2-9999.png") << "x";
    EXPECT_EQ(next_screenshot_path(dir).filename(), "kupra2-10000.png");
    std::filesystem::remove_all(dir);
}

TEST(View, ThePicturesFolderIsTheOneXdgUserDirNamesAndNoneWhenItNamesTheHome) {
    if (std::system("command -v xdg-user-dir > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdg-user-dir is not installed";
    const auto home = std::filesystem::path(testing::TempDir()) / "kupra2-pictures-test";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "config");
    const char* saved_home = std::getenv("HOME");
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string old_home = saved_home ? saved_home : "", old_xdg = saved_xdg ? saved_xdg : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    // No folders named: xdg-user-dir answers with the home.
    EXPECT_EQ(pictures_dir(), std::filesystem::path());
    std::ofstream(home / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(pictures_dir(), home / "Bilder");
    std::ofstream(home / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/\"\n";
    EXPECT_EQ(pictures_dir(), std::filesystem::path());
    saved_home ? setenv("HOME", old_home.c_str(), 1) : unsetenv("HOME");
    saved_xdg ? setenv("XDG_CONFIG_HOME", old_xdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace kupra2
