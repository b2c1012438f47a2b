/*
 * Works out where and how large the picture is shown, and picks the name of the next screenshot.
 * The size functions are pure arithmetic on the output's size and build on picture_rect, which
 * falls back to the fill rectangle when no whole scale fits.
 */
#include "host/window/view.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/display.h"

namespace kupra2 {

ViewMode next_view_mode(ViewMode m) {
    switch (m) {
        case ViewMode::sharp: return ViewMode::fill;
        case ViewMode::fill: return ViewMode::stretched;
        case ViewMode::stretched: return ViewMode::sharp;
    }
    return ViewMode::sharp;
}

const char* view_mode_name(ViewMode m) {
    switch (m) {
        case ViewMode::sharp: return "sharp";
        case ViewMode::fill: return "fill";
        case ViewMode::stretched: return "4:3";
    }
    return "?";
}

namespace {

// The largest rectangle of aspect num:den inside w x h, centred.
ViewRect largest(int w, int h, int num, int den) {
    ViewRect r;
    // Compares the two aspects by cross-multiplying, in long and without fractions. For 640:400 in
    // 1920x1080 the height limits: the width is 1728, with 96 pixels free on both sides.
    if (static_cast<long>(w) * den <= static_cast<long>(h) * num) {
        r.w = w;
        r.h = static_cast<int>((static_cast<long>(w) * den + num / 2) / num);
    } else {
        r.h = h;
        r.w = static_cast<int>((static_cast<long>(h) * num + den / 2) / den);
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

}  // namespace

ViewRect picture_rect(ViewMode m, int out_w, int out_h) {
    out_w = std::max(out_w, 1);
    out_h = std::max(out_h, 1);
    switch (m) {
        case ViewMode::sharp: {
            const int s = std::min(out_w / Display::width, out_h / Display::height);
            if (s < 1) break;
            const int w = Display::width * s, h = Display::height * s;
            return {(out_w - w) / 2, (out_h - h) / 2, w, h};
        }
        case ViewMode::fill: break;
        case ViewMode::stretched: return largest(out_w, out_h, 4, 3);
    }
    return largest(out_w, out_h, Display::width, Display::height);
}

int window_scale(int wanted, int usable_w, int usable_h) {
    // At least 1, even on a desktop smaller than the picture. With 1920x1040 usable, 2 fits, so a
    // wanted 5 becomes 2.
    const int fits = std::max(1, std::min(usable_w / Display::width, usable_h / Display::height));
    return wanted > 0 ? std::min(wanted, fits) : fits;
}

ViewMode automatic_view(int out_w, int out_h) {
    const ViewRect sharp = picture_rect(ViewMode::sharp, out_w, out_h);
    const ViewRect fill = picture_rect(ViewMode::fill, out_w, out_h);
    // Sharp wins from nine tenths of the fill width: 2000x1250 gives 1920 against 2000, so sharp;
    // 1920x1080 gives 1280 against 1728, so fill.
    return sharp.w * 10 >= fill.w * 9 ? ViewMode::sharp : ViewMode::fill;
}

Prescale prescale_for(const ViewRect& r) {
    // Rounds up, and separately for the two directions: 1280x960 gives 2 across and 3 down.
    auto up = [](int size, int picture) { return std::max(1, (size + picture - 1) / picture); };
    return {up(r.w, Display::width), up(r.h, Display::height)};
}

std::filesystem::path next_screenshot_path(const std::filesystem::path& dir) {
    long highest = 0;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty loop, and the name becomes
    // kupra2-0001.png.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        constexpr std::string_view prefix = "kupra2-", suffix = ".png";
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
            continue;
        const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // Nine digits fit a 32-bit long, even after adding one.
        if (digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        highest = std::max(highest, std::stol(digits));
    }
    char name[32];
    // Gaps are not filled: after 0007 and 0009 comes 0010.
    std::snprintf(name, sizeof name, "kupra2-%04ld.png", highest + 1);
    return dir / name;
}

}  // namespace kupra2
