// kupra2-icongen: the desktop icon, drawn by the game itself. Prepares the
// game screen on the headless host as every game start does, takes the
// player's face picture and writes it as square RGBA PNGs, the face centred
// on a transparent ground.
//
//   kupra2-icongen DIR SIZE...     writes DIR/kupra2-SIZE.png for each size
//
// A size the face fits into is drawn with whole-number scaling, each picture
// pixel a sharp square block; a smaller size averages the picture's pixels
// over each icon pixel, so that the thin outlines do not vanish.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "core/game_state.h"
#include "game/start_up.h"
#include "headless_game.h"
#include "host/headless/headless_host.h"
#include "host/png_writer.h"
#include "platform/platform.h"

namespace {

using namespace kupra2;

// The empty field's colour: the ground around the face.
constexpr int field_color = 2;

struct Face {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // 0xAARRGGBB, the field transparent
};

Face draw_face() {
    HeadlessGame r;
    prepare_game_screen(r.g);
    const Block& b = r.g.s.pictures.player_face;
    std::array<std::uint32_t, 16> rgb{};
    for (int i = 0; i < 16; ++i) rgb[i] = grb_to_rgb(r.pf.gfx.palette(i));
    Face f{b.width, b.height, {}};
    f.argb.reserve(b.pixels.size());
    for (std::uint8_t c : b.pixels) f.argb.push_back(c == field_color ? 0u : 0xFF000000u | rgb[c & 15]);
    return f;
}

// Whole-number scaling, nearest neighbour.
std::vector<std::uint32_t> scale_up(const Face& f, int size) {
    const int k = std::min(size / f.width, size / f.height);
    const int x0 = (size - f.width * k) / 2, y0 = (size - f.height * k) / 2;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size) * size, 0);
    for (int y = 0; y < f.height * k; ++y)
        for (int x = 0; x < f.width * k; ++x)
            out[static_cast<std::size_t>(y0 + y) * size + x0 + x] = f.argb[(y / k) * f.width + x / k];
    return out;
}

// Area averaging with premultiplied alpha: each icon pixel takes the
// picture's pixels it covers, weighted by the part of them it covers.
std::vector<std::uint32_t> scale_down(const Face& f, int size) {
    const double k = std::min(double(size) / f.width, double(size) / f.height);
    const double w = f.width * k, h = f.height * k;
    const double x0 = (size - w) / 2, y0 = (size - h) / 2;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(size) * size, 0);
    for (int oy = 0; oy < size; ++oy) {
        for (int ox = 0; ox < size; ++ox) {
            // The icon pixel in picture coordinates.
            const double px0 = (ox - x0) / k, px1 = (ox + 1 - x0) / k;
            const double py0 = (oy - y0) / k, py1 = (oy + 1 - y0) / k;
            double sum[4] = {0, 0, 0, 0};
            for (int sy = std::max(0, int(py0)); sy < std::min(f.height, int(py1) + 1); ++sy) {
                const double cy = std::min(py1, sy + 1.0) - std::max(py0, double(sy));
                if (cy <= 0) continue;
                for (int sx = std::max(0, int(px0)); sx < std::min(f.width, int(px1) + 1); ++sx) {
                    const double cx = std::min(px1, sx + 1.0) - std::max(px0, double(sx));
                    if (cx <= 0) continue;
                    const std::uint32_t p = f.argb[sy * f.width + sx];
                    const double a = (p >> 24) / 255.0 * cx * cy;
                    sum[0] += a;
                    sum[1] += a * ((p >> 16) & 255);
                    sum[2] += a * ((p >> 8) & 255);
                    sum[3] += a * (p & 255);
                }
            }
            const double area = (px1 - px0) * (py1 - py0);
            const double alpha = sum[0] / area;
            if (alpha <= 0) continue;
            auto channel = [&](double v) {
                return static_cast<std::uint32_t>(std::clamp(v / sum[0] + 0.5, 0.0, 255.0));
            };
            const auto a8 = static_cast<std::uint32_t>(std::clamp(alpha * 255 + 0.5, 0.0, 255.0));
            out[static_cast<std::size_t>(oy) * size + ox] = a8 << 24 | channel(sum[1]) << 16 | channel(sum[2]) << 8 |
                                                            channel(sum[3]);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = kupra2::cli;
    std::string dir;
    std::vector<int> sizes;
    CLI::App app("Draws the game's icon, the player's face, as DIR/kupra2-SIZE.png for each\nSIZE.", "kupra2-icongen");
    cli::describe(app, {"kupra2-icongen DIR SIZE..."}, "",
                  {{0, "drawn"},
                   {1, "a picture cannot be drawn or written"},
                   {cli::usage_status, "a mistake on the command line"}});
    app.add_option("DIR", dir, "the folder the pictures go in")->required();
    app.add_option_function<std::vector<std::string>>(
           "SIZE",
           [&sizes](const std::vector<std::string>& v) {
               for (const std::string& size : v) sizes.push_back(static_cast<int>(cli::whole("SIZE", size, 8, 1024)));
           },
           "an icon's width and height in pixels, 8 to 1024")
        ->required();
    if (const auto status = cli::parse(app, argc, argv)) return *status;
    const Face face = draw_face();
    if (face.width <= 0 || face.height <= 0) {
        std::cerr << "kupra2-icongen: the face picture is empty\n";
        return 1;
    }
    for (const int size : sizes) {
        const bool fits = size >= face.width && size >= face.height;
        const std::vector<std::uint32_t> icon = fits ? scale_up(face, size) : scale_down(face, size);
        const std::string path = dir + "/kupra2-" + std::to_string(size) + ".png";
        std::string error;
        if (!write_png_rgba(path, size, size, icon.data(), error)) {
            std::cerr << "kupra2-icongen: " << error << "\n";
            return 1;
        }
    }
    return 0;
}
