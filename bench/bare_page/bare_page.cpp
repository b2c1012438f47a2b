// kupra2-bare-page: the least a page does that shows what the game's page
// shows at the title, as a baseline for the browser version's figures. Built
// with the game's Emscripten flags, it puts a 640x400 picture on a canvas,
// then, as the title menu does, changes 16 rows of the picture 15 times a
// second with the game's wait between (the page's wait, a rest until the
// next step that a key ends at once), and shows a key's effect at once. It hands the page the
// same figures the game's page does: when the first picture was put on the
// canvas, and for each key the time from its event to the canvas.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
void bare_page_wait(double ms);
int bare_page_next_key(double* time);
void bare_page_present(const std::uint32_t* rgba, int first, int count);
void bare_page_figure(const char* name, double value);
}

namespace {

constexpr int width = 640, height = 400;
constexpr int band = 16;                 // the rows a step changes: one text row
constexpr double step_ms = 1000.0 / 15;  // the title's colour step

// Changes the band of rows after the one changed last, in a colour of its
// own, and puts those rows on the canvas.
struct Picture {
    std::vector<std::uint32_t> rgba = std::vector<std::uint32_t>(std::size_t{width} * height, 0xFF000000u);
    int next_band = 0;
    std::uint32_t colour = 0x204060;

    void step() {
        const int first = next_band * band;
        colour = colour * 1103515245u + 12345u;
        std::fill_n(rgba.begin() + first * width, band * width, 0xFF000000u | (colour & 0xFFFFFF));
        bare_page_present(rgba.data(), first, band);
        next_band = (next_band + 1) % (height / band);
    }
};

}  // namespace

int main() {
    Picture picture;
    for (int y = 0; y < height; ++y)
        std::fill_n(picture.rgba.begin() + y * width, width, 0xFF000000u | 0x102030u * (1 + y / 50));
    bare_page_present(picture.rgba.data(), 0, height);
    bare_page_figure("firstPicture", emscripten_get_now());
    double next_step = emscripten_get_now() + step_ms;
    for (;;) {
        double arrived = 0;
        while (bare_page_next_key(&arrived)) {
            picture.step();
            bare_page_figure("keyToCanvas", emscripten_get_now() - arrived);
        }
        const double now = emscripten_get_now();
        if (now >= next_step) {
            picture.step();
            next_step = std::max(next_step + step_ms, now);
        }
        bare_page_wait(next_step - emscripten_get_now());
    }
}
