// kupra2-shotcmp: finds the game's picture in a screenshot of the window
// (an XWD file, as xwd writes it, or a PNG) and compares it with a picture
// of the screen from the sim tool (a PNG). The screenshot may show the
// picture at any whole-number scale, each picture pixel an s x s block,
// anywhere in the screenshot; nothing else is allowed.
//
// With --at, the picture is expected scaled to a given rectangle by any
// factors (the window's fill and 4:3 modes): each picture pixel is looked
// up at the centre of its area, the blended pixels a linear step leaves are
// counted, and the rest of the window (--within) must be black.
#include <png.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "host/png_writer.h"

namespace {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::vector<unsigned char> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An XWD file: a header of 25 big-endian 32-bit fields, the window's name,
// the colour map, then the pixels. Only TrueColor or DirectColor ZPixmaps
// are read: each pixel carries its own red, green and blue under the
// header's masks.
Image read_xwd(const std::string& path) {
    const std::vector<unsigned char> f = read_all(path);
    auto field = [&](int i) -> std::uint32_t {
        const std::size_t o = static_cast<std::size_t>(i) * 4;
        if (o + 4 > f.size()) throw Failure(path + ": not an XWD file (too short)");
        return std::uint32_t{f[o]} << 24 | std::uint32_t{f[o + 1]} << 16 | std::uint32_t{f[o + 2]} << 8 | f[o + 3];
    };
    const std::uint32_t header_size = field(0), version = field(1), format = field(2);
    const std::uint32_t width = field(4), height = field(5), byte_order = field(7);
    const std::uint32_t bits_per_pixel = field(11), bytes_per_line = field(12), visual_class = field(13);
    const std::uint32_t masks[3] = {field(14), field(15), field(16)};
    const std::uint32_t ncolors = field(19);
    if (version != 7 || header_size < 100) throw Failure(path + ": not an XWD file (version 7)");
    if (format != 2) throw Failure(path + ": only ZPixmap XWD files are read");
    if (visual_class != 4 && visual_class != 5) throw Failure(path + ": only TrueColor screens are read");
    if (bits_per_pixel != 16 && bits_per_pixel != 24 && bits_per_pixel != 32)
        throw Failure(path + ": " + std::to_string(bits_per_pixel) + " bits a pixel is not read");
    if (width == 0 || height == 0 || width > 32768 || height > 32768) throw Failure(path + ": bad size");
    const std::size_t bytes = bits_per_pixel / 8;
    if (bytes_per_line < width * bytes) throw Failure(path + ": bad line length");
    const std::size_t data = header_size + std::size_t{ncolors} * 12;
    if (data + std::size_t{bytes_per_line} * height > f.size()) throw Failure(path + ": the pixels are cut short");

    Image img;
    img.width = static_cast<int>(width);
    img.height = static_cast<int>(height);
    img.rgb.resize(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        const unsigned char* row = f.data() + data + std::size_t{y} * bytes_per_line;
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = row + x * bytes;
            std::uint32_t v = 0;
            for (std::size_t b = 0; b < bytes; ++b)
                v |= std::uint32_t{p[b]} << (8 * (byte_order == 0 ? b : bytes - 1 - b));
            std::uint32_t out = 0;
            for (const std::uint32_t mask : masks) {
                // Each component as 8 bits, whatever its width in the pixel.
                const int bits = std::popcount(mask);
                std::uint32_t c = mask ? (v & mask) >> std::countr_zero(mask) : 0;
                if (bits > 8)
                    c >>= bits - 8;
                else if (bits > 0 && bits < 8)
                    c = c * 255 / ((1u << bits) - 1);
                out = out << 8 | c;
            }
            img.rgb[std::size_t{y} * width + x] = out;
        }
    }
    return img;
}

Image read_png(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) throw Failure(path + ": " + png.message);
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        throw Failure(path + ": " + png.message);
    }
    Image img;
    img.width = static_cast<int>(png.width);
    img.height = static_cast<int>(png.height);
    img.rgb.resize(std::size_t(img.width) * img.height);
    for (std::size_t i = 0; i < img.rgb.size(); ++i)
        img.rgb[i] = std::uint32_t{pixels[i * 3]} << 16 | std::uint32_t{pixels[i * 3 + 1]} << 8 | pixels[i * 3 + 2];
    return img;
}

Image read_image(const std::string& path) {
    return path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0 ? read_png(path) : read_xwd(path);
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// The picture scaled into `at` inside the window `within`: prints what
// matches and returns 0 when at least 99 % of the picture's pixels show at
// their centres and everything else in the window is black.
int compare_scaled(const Image& shot, const Image& ref, const Rect& at, const Rect& within, int match_percent) {
    if (!(within.x >= 0 && within.y >= 0 && within.x + within.w <= shot.width && within.y + within.h <= shot.height))
        throw Failure("the window is not inside the shot");
    long matches = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const int sx = at.x + static_cast<int>((x + 0.5) * at.w / ref.width);
            const int sy = at.y + static_cast<int>((y + 0.5) * at.h / ref.height);
            matches += within.contains(sx, sy) && shot.at(sx, sy) == ref.at(x, y);
        }
    std::map<std::uint32_t, bool> colours;
    for (std::uint32_t c : ref.rgb) colours[c] = true;
    long blended = 0, lit_border = 0;
    for (int y = within.y; y < within.y + within.h; ++y)
        for (int x = within.x; x < within.x + within.w; ++x) {
            if (at.contains(x, y))
                blended += !colours.count(shot.at(x, y));
            else
                lit_border += shot.at(x, y) != 0;
        }
    const long total = static_cast<long>(ref.rgb.size());
    std::cout << "scaled: " << matches << " of " << total << " pixels match at their centres, " << blended
              << " blended pixels, " << lit_border << " lit pixels outside the picture\n";
    return matches * 100 >= total * match_percent && lit_border == 0 ? 0 : 1;
}

struct Placement {
    int scale = 0;
    int x = 0, y = 0;
    long mismatches = 0;  // picture pixels whose block is not all their colour
};

// Picture pixels whose block in the shot differs, stopping past `limit`.
long count_mismatches(const Image& shot, const Image& ref, int s, int ox, int oy, long limit) {
    long bad = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            const std::uint32_t want = ref.at(x, y);
            bool same = true;
            for (int j = 0; j < s && same; ++j)
                for (int i = 0; i < s && same; ++i) same = shot.at(ox + x * s + i, oy + y * s + j) == want;
            if (!same && ++bad > limit) return bad;
        }
    return bad;
}

// The first and the last picture row in which a pixel's block differs.
std::pair<int, int> differing_rows(const Image& shot, const Image& ref, int s, int ox, int oy) {
    int first = -1, last = -1;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            bool same = true;
            for (int j = 0; j < s && same; ++j)
                for (int i = 0; i < s && same; ++i) same = shot.at(ox + x * s + i, oy + y * s + j) == ref.at(x, y);
            if (!same) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    return {first, last};
}

// A few picture pixels to look at first at every candidate place: those of
// the rarest colours, which a wrong place hardly ever matches.
std::vector<std::pair<int, int>> probe_points(const Image& ref) {
    std::map<std::uint32_t, long> count;
    for (std::uint32_t c : ref.rgb) ++count[c];
    std::vector<std::pair<long, std::size_t>> order;
    // Every 7th pixel, to keep the list short and the points spread out.
    for (std::size_t i = 0; i < ref.rgb.size(); i += 7) order.push_back({count[ref.rgb[i]], i});
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<int, int>> points;
    for (std::size_t k = 0; k < order.size() && points.size() < 32; ++k)
        points.push_back(
            {static_cast<int>(order[k].second % ref.width), static_cast<int>(order[k].second / ref.width)});
    return points;
}

// The best place of the picture in the shot: the largest scale first, and
// at each scale every place whose probes mostly match gets a full count.
std::optional<Placement> find_picture(const Image& shot, const Image& ref) {
    const auto probes = probe_points(ref);
    const long allowed_probe_misses = static_cast<long>(probes.size()) / 4;
    std::optional<Placement> best;
    const int max_scale = std::min(shot.width / ref.width, shot.height / ref.height);
    for (int s = max_scale; s >= 1; --s) {
        for (int oy = 0; oy + ref.height * s <= shot.height; ++oy)
            for (int ox = 0; ox + ref.width * s <= shot.width; ++ox) {
                long misses = 0;
                for (const auto& [px, py] : probes)
                    if (shot.at(ox + px * s, oy + py * s) != ref.at(px, py) && ++misses > allowed_probe_misses) break;
                if (misses > allowed_probe_misses) continue;
                const long limit = best ? best->mismatches : static_cast<long>(ref.rgb.size());
                const long bad = count_mismatches(shot, ref, s, ox, oy, limit);
                if (!best || bad < best->mismatches) best = Placement{s, ox, oy, bad};
                if (bad == 0) return best;
            }
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = kupra2::cli;
    std::string save, shot_file, picture_file;
    std::optional<Rect> at, within;
    int match_percent = 99;
    CLI::App app(
        "Finds PICTURE (the sim tool's screen) in SHOT (a screenshot from xwd, or a\n"
        "PNG) at a whole-number scale and compares them pixel by pixel.",
        "kupra2-shotcmp");
    cli::describe(app,
                  {"kupra2-shotcmp SHOT PICTURE.png [--save FILE.png]",
                   "kupra2-shotcmp SHOT PICTURE.png --at X Y W H --within X Y W H [--match PERCENT]"},
                  "A picture found but different says the first and last rows that differ.",
                  {{0, "same"},
                   {1, "different, or not found"},
                   {cli::usage_status, "a mistake on the command line, or a file that cannot be read"}});
    app.add_option("SHOT", shot_file, "the screenshot")->required();
    app.add_option("PICTURE", picture_file, "the picture, a PNG")->required();
    app.add_option("--save", save,
                   "write the part of the shot where the picture was found\n(the whole shot when it was not "
                   "found) as a PNG")
        ->type_name("FILE.png");
    // A rectangle: four whole numbers.
    auto add_rect = [&app](const std::string& name, std::optional<Rect>& target, const std::string& help) {
        return app
            .add_option_function<std::vector<std::string>>(
                name,
                [&target, name](const std::vector<std::string>& v) {
                    const int limit = 1 << 16;
                    target = Rect{static_cast<int>(cli::whole(name, v[0], -limit, limit)),
                                  static_cast<int>(cli::whole(name, v[1], -limit, limit)),
                                  static_cast<int>(cli::whole(name, v[2], 0, limit)),
                                  static_cast<int>(cli::whole(name, v[3], 0, limit))};
                },
                help)
            ->expected(4)
            ->type_name("X Y W H");
    };
    auto* at_option = add_rect("--at", at, "the picture is expected scaled to this rectangle...");
    auto* within_option = add_rect("--within", within, "...and the rest of this window black");
    at_option->needs(within_option);
    within_option->needs(at_option);
    cli::add_whole(app, "--match", match_percent,
                   "at least PERCENT (99 unless given) of the picture's pixels\nmust match at the centres of their "
                   "areas (a linear step\nthat shrinks by little blends more of them)",
                   0, 100)
        ->type_name("PERCENT")
        ->needs(at_option);
    if (const auto status = cli::parse(app, argc, argv)) return *status;
    try {
        const Image shot = read_image(shot_file);
        const Image ref = read_png(picture_file);
        if (at) return compare_scaled(shot, ref, *at, *within, match_percent);
        const std::optional<Placement> found = find_picture(shot, ref);

        if (!save.empty()) {
            Image out = shot;
            if (found) {
                out.width = ref.width * found->scale;
                out.height = ref.height * found->scale;
                out.rgb.clear();
                for (int y = 0; y < out.height; ++y)
                    for (int x = 0; x < out.width; ++x) out.rgb.push_back(shot.at(found->x + x, found->y + y));
            }
            std::string error;
            if (!kupra2::write_png(save, out.width, out.height, out.rgb.data(), error)) throw Failure(error);
        }

        if (!found) {
            std::cout << "not found: the picture is nowhere in the " << shot.width << "x" << shot.height
                      << " shot at any whole-number scale\n";
            return 1;
        }
        std::cout << (found->mismatches == 0 ? "same" : "different") << ": scale " << found->scale << " at " << found->x
                  << "," << found->y << ", " << found->mismatches << " of " << ref.rgb.size() << " pixels differ";
        if (found->mismatches > 0) {
            const auto [first, last] = differing_rows(shot, ref, found->scale, found->x, found->y);
            std::cout << ", in rows " << first << " to " << last;
        }
        std::cout << "\n";
        return found->mismatches == 0 ? 0 : 1;
    } catch (const Failure& e) {
        std::cerr << "kupra2-shotcmp: " << e.what() << "\n";
        return 2;
    }
}
