// Where the picture goes in a window of each size and mode, the rows a
// present must redraw, and the numbering of screenshots.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/display.h"
#include "host/view.h"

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
        EXPECT_EQ(r, c.want) << view_mode_name(c.mode) << " in " << c.w << "x" << c.h << ": got " << r.x << ","
                             << r.y << " " << r.w << "x" << r.h;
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

TEST(View, F9StepsThroughTheThreeModesAndBack) {
    EXPECT_EQ(next_view_mode(ViewMode::sharp), ViewMode::fill);
    EXPECT_EQ(next_view_mode(ViewMode::fill), ViewMode::stretched);
    EXPECT_EQ(next_view_mode(ViewMode::stretched), ViewMode::sharp);
}

TEST(View, ChangedRowsSpanTheFirstToTheLastDifference) {
    std::vector<std::uint32_t> a(Display::width * Display::height, 0x112233), b = a;
    const auto same = changed_rows(a.data(), b.data());
    EXPECT_EQ(same.first, same.second);
    b[17 * Display::width + 639] = 0;
    b[42 * Display::width] = 0;
    EXPECT_EQ(changed_rows(a.data(), b.data()), std::pair(17, 43));
    b[399 * Display::width + 5] = 1;
    EXPECT_EQ(changed_rows(a.data(), b.data()), std::pair(17, 400));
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

}  // namespace
}  // namespace kupra2
