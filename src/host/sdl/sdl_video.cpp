// The SDL2 host's window and its picture.
//
// The picture is drawn by SDL's software renderer straight into the
// window's own pixels: for a 640x400 picture that is cheaper than a trip
// through a 3D driver, and much cheaper where that driver is itself
// software (virtual X servers, remote desktops). Only what changed is drawn
// and handed to the window system, so a screen that changes a few text
// rows (the title menu's colour cycling) costs a few rows.
#include <SDL.h>

#include <algorithm>
#include <iostream>
#include <string_view>

#include "host/png_writer.h"
#include "host/sdl/sdl_host.h"

namespace kupra2 {

namespace {

// At most 60 presents a second.
constexpr auto frame_interval = std::chrono::microseconds(16667);

SDL_Rect sdl_rect(const ViewRect& r) { return {r.x, r.y, r.w, r.h}; }

}  // namespace

void SdlHost::open_window(int scale) {
    // On X11 the window's pixels are an image shared with the server, the
    // cheapest way there is; SDL's default would put a 3D renderer between.
    if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11")
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        while (scale > 1 && (Display::width * scale > usable.w || Display::height * scale > usable.h)) --scale;
    scale = std::max(scale, 1);
    window_ = SDL_CreateWindow("kupra2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Display::width * scale,
                               Display::height * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) throw WindowError(SDL_GetError());
    SDL_SetWindowMinimumSize(window_, Display::width, Display::height);
    if (!make_canvas()) throw WindowError(SDL_GetError());
}

bool SdlHost::make_canvas() {
    if (renderer_) return true;
    surface_ = SDL_GetWindowSurface(window_);
    if (!surface_) return false;
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    if (!renderer_) return false;
    // The size in pixels, which on a HiDPI screen is more than the window's
    // size in points.
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    picture_ = picture_rect(mode_, w, h);
    // Our pixels are 0xRRGGBB, which is also what X11 windows take: drawing
    // the picture is then a plain copy (SDL converts for other formats).
    const Uint32 format = surface_->format->format;
    frame_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                       Display::width, Display::height);
    if (!frame_texture_) return false;
    SDL_SetTextureBlendMode(frame_texture_, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(frame_texture_, SDL_ScaleModeNearest);
    if (mode_ != ViewMode::sharp || picture_.w < Display::width) {
        const Prescale p = prescale_for(picture_);
        big_texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, Display::width * p.x,
                                         Display::height * p.y);
        if (!big_texture_) return false;
        SDL_SetTextureBlendMode(big_texture_, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(big_texture_, SDL_ScaleModeLinear);
    }
    repaint_ = true;
    return true;
}

void SdlHost::drop_canvas() {
    if (big_texture_) SDL_DestroyTexture(big_texture_);
    if (frame_texture_) SDL_DestroyTexture(frame_texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    big_texture_ = frame_texture_ = nullptr;
    renderer_ = nullptr;
    surface_ = nullptr;  // SDL's; a new one comes with the next SDL_GetWindowSurface
}

void SdlHost::close_video() {
    drop_canvas();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
}

int SdlHost::ms_to_present() const {
    if (!repaint_ && (!screen_ || screen_->generation() == presented_generation_)) return -1;
    // The effect of a key the game has taken goes out at once.
    if (key_unshown_) return 0;
    const auto now = Clock::now();
    return now >= next_present_ ? 0 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next_present_ - now).count());
}

void SdlHost::present_if_due() {
    if (ms_to_present() == 0) present();
}

void SdlHost::present() {
    const auto now = Clock::now();
    next_present_ = now + frame_interval;
    if (screen_) {
        compose_frame(*screen_, frame_.data());
        presented_generation_ = screen_->generation();
    }
    if (!make_canvas()) return;  // the window has no pixels now; the next change tries again
    const bool whole = repaint_;
    repaint_ = false;
    auto [first, last] = whole ? std::pair{0, Display::height} : changed_rows(frame_.data(), shown_.data());
    if (first == last) return;  // drawn again the same
    const bool first_picture = figures_.first_picture == Clock::time_point{} &&
                               std::any_of(frame_.begin(), frame_.end(), [](std::uint32_t p) { return p != 0; });
    if (key_unshown_) {
        const auto waited = now - unshown_key_arrived_;
        ++figures_.keys_shown;
        figures_.key_to_screen_total += waited;
        figures_.key_to_screen_max = std::max(figures_.key_to_screen_max, waited);
        key_unshown_ = false;
    }

    const SDL_Rect rows{0, first, Display::width, last - first};
    const std::size_t offset = static_cast<std::size_t>(first) * Display::width;
    std::copy(frame_.begin() + offset, frame_.begin() + last * Display::width, shown_.begin() + offset);
    SDL_UpdateTexture(frame_texture_, &rows, frame_.data() + offset, Display::width * 4);

    if (whole) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
    }
    SDL_Rect changed;  // what goes to the window
    if (!big_texture_) {
        // Sharp: the changed rows, each pixel a whole block.
        const int s = picture_.w / Display::width;
        changed = {picture_.x, picture_.y + first * s, picture_.w, (last - first) * s};
        SDL_RenderCopy(renderer_, frame_texture_, &rows, &changed);
    } else {
        // Fill and 4:3: the changed rows blown up by whole numbers, then the
        // whole picture scaled linearly (a part would blend with the wrong
        // neighbours at its edges).
        const Prescale p = prescale_for(picture_);
        const SDL_Rect big_rows{0, first * p.y, Display::width * p.x, (last - first) * p.y};
        SDL_SetRenderTarget(renderer_, big_texture_);
        SDL_RenderCopy(renderer_, frame_texture_, &rows, &big_rows);
        SDL_SetRenderTarget(renderer_, nullptr);
        changed = sdl_rect(picture_);
        SDL_RenderCopy(renderer_, big_texture_, nullptr, &changed);
    }
    // With no window of its own this only carries out the drawing; the
    // window gets exactly the rectangle that changed.
    SDL_RenderPresent(renderer_);
    if (whole)
        SDL_UpdateWindowSurface(window_);
    else
        SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
    if (first_picture) figures_.first_picture = Clock::now();
}

void SdlHost::toggle_fullscreen() {
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    drop_canvas();
    repaint_ = true;
}

bool SdlHost::fullscreen() const {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void SdlHost::cycle_view() {
    mode_ = next_view_mode(mode_);
    drop_canvas();
    repaint_ = true;
}

void SdlHost::save_screenshot() {
    std::vector<std::uint32_t> picture(frame_.size());
    if (screen_)
        compose_frame(*screen_, picture.data());
    else
        picture = frame_;
    const std::filesystem::path path = next_screenshot_path(".");
    std::string error;
    if (!write_png(path.string(), Display::width, Display::height, picture.data(), error))
        std::cerr << "kupra2: cannot save the screenshot: " << error << "\n";
}

}  // namespace kupra2
