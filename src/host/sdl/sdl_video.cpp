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
#include <cmath>
#include <iostream>
#include <string_view>
#include <system_error>

#include "host/png_writer.h"
#include "host/sdl/sdl_device.h"
#include "host/sdl/sdl_x11.h"

namespace kupra2 {

namespace {

SDL_Rect sdl_rect(const ViewRect& r) { return {r.x, r.y, r.w, r.h}; }

}  // namespace

void SdlDevice::open_window() {
    // On X11 the window's pixels are an image shared with the server, the
    // cheapest way there is; SDL's default would put a 3D renderer between.
    if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The largest whole scale that fits the desktop's usable area (without
    // its panels), or the player's where it fits; twice the size when the
    // desktop does not say.
    int scale = settings_.scale > 0 ? settings_.scale : 2;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) scale = window_scale(settings_.scale, usable.w, usable.h);
    opened_w_ = Display::width * scale;
    opened_h_ = Display::height * scale;
    opened_scale_ = settings_.scale;
    windowed_maximized_ = settings_.maximized;
    // Made hidden, and shown once it has its least size: set on a window
    // already shown, SDL would also resize it to the size it last knew,
    // undoing a size the window manager (or the player) gave it meanwhile.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (settings_.fullscreen)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    else if (settings_.maximized)
        flags |= SDL_WINDOW_MAXIMIZED;
    window_ = SDL_CreateWindow(settings_.muted ? "kupra2 (muted)" : "kupra2", SDL_WINDOWPOS_CENTERED,
                               SDL_WINDOWPOS_CENTERED, opened_w_, opened_h_, flags);
    if (!window_) throw WindowError(SDL_GetError());
    SDL_SetWindowMinimumSize(window_, Display::width, Display::height);
    SDL_ShowWindow(window_);
    if (settings_.fullscreen) {
        // Out of full screen it goes to the middle of the desktop.
        SDL_Rect bounds{};
        SDL_GetDisplayBounds(0, &bounds);
        windowed_ = {bounds.x + (bounds.w - opened_w_) / 2, bounds.y + (bounds.h - opened_h_) / 2, opened_w_,
                     opened_h_};
        place_window_without_manager(window_, sdl_rect(windowed_));
    }
    if (!make_canvas()) throw WindowError(SDL_GetError());
}

bool SdlDevice::make_canvas() {
    if (renderer_) return true;
    surface_ = SDL_GetWindowSurface(window_);
    if (!surface_) return false;
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    if (!renderer_) return false;
    // The size in pixels, which on a HiDPI screen is more than the window's
    // size in points.
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    mode_ = settings_.view.value_or(automatic_view(w, h));
    picture_ = picture_rect(mode_, w, h);
    // Our pixels are 0xRRGGBB, which is also what X11 windows take: drawing
    // the picture is then a plain copy (SDL converts for other formats).
    const Uint32 format = surface_->format->format;
    frame_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, Display::width,
                                       Display::height);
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
    canvas_new_ = true;
    return true;
}

void SdlDevice::drop_canvas() {
    if (big_texture_) SDL_DestroyTexture(big_texture_);
    if (frame_texture_) SDL_DestroyTexture(frame_texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    big_texture_ = frame_texture_ = nullptr;
    renderer_ = nullptr;
    surface_ = nullptr;  // SDL's; a new one comes with the next SDL_GetWindowSurface
}

void SdlDevice::close_video() {
    drop_canvas();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
}

bool SdlDevice::prepare_present(bool& whole) {
    // A window whose size has changed under the canvas (a change of mode
    // that no size event announced) gets a canvas of its new size, drawn
    // whole.
    if (surface_) {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(window_, &w, &h);
        if (w != surface_->w || h != surface_->h) drop_canvas();
    }
    if (!make_canvas()) return false;
    if (canvas_new_) whole = true;
    canvas_new_ = false;
    return true;
}

void SdlDevice::present(const std::uint32_t* frame, int first, int last, const Present& how) {
    const SDL_Rect rows{0, first, Display::width, last - first};
    const std::size_t offset = static_cast<std::size_t>(first) * Display::width;
    SDL_UpdateTexture(frame_texture_, &rows, frame + offset, Display::width * 4);

    if (how.whole) {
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
    if (how.whole)
        SDL_UpdateWindowSurface(window_);
    else
        SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
    presented_ = true;
}

void SdlDevice::toggle_fullscreen() {
    const bool full = fullscreen();
    if (!full) {
        windowed_maximized_ = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    }
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Back from full screen the window is as it was: maximized again, or
    // at its place and size (which, without a window manager, SDL leaves to
    // us).
    if (full && windowed_maximized_)
        SDL_MaximizeWindow(window_);
    else
        place_window_without_manager(window_, sdl_rect(windowed_));
    drop_canvas();
    events_->repaint();
    settings_.fullscreen = fullscreen();
    notify_settings();
    message(settings_.fullscreen ? "Full screen (F11 or Alt+Enter: back to the window)" : "Window");
}

bool SdlDevice::fullscreen() const {
    return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void SdlDevice::cycle_view(bool automatic) {
    if (automatic) {
        // Everything chosen for the screen again: the view, and the scale
        // the window opens with (its size now stands for that too).
        settings_.view.reset();
        settings_.scale = opened_scale_ = 0;
    } else {
        settings_.view = next_view_mode(mode_);
    }
    drop_canvas();
    make_canvas();  // sets the mode shown
    events_->repaint();
    notify_settings();
    message(automatic ? std::string("View and scale: automatic, ") + view_mode_name(mode_)
                      : std::string("View: ") + view_mode_name(mode_));
}

void SdlDevice::keep_window_scale() {
    // The size a window manager gives a full screen or maximized window is
    // not the player's.
    if ((SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) != 0) {
        message("F5 keeps a window's size: not of the full screen or a maximized window");
        return;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    // At the size it opened with: the scale that size came from, "auto"
    // when it was the largest that fits.
    int scale = opened_scale_;
    if (w != opened_w_ || h != opened_h_) {
        const double fit = std::min(double(w) / Display::width, double(h) / Display::height);
        scale = std::clamp(static_cast<int>(std::lround(fit)), 1, Settings::max_scale);
    }
    settings_.scale = scale;
    notify_settings();
    message(scale == 0
                ? std::string("The window opens at the largest size that fits the desktop")
                : "The window opens at " + std::to_string(scale) + "x from now on (" +
                      std::to_string(Display::width * scale) + "x" + std::to_string(Display::height * scale) + ")");
}

void SdlDevice::note_window_state() {
    // Full screen is a setting of its own; the maximized state is the
    // window's underneath it.
    if (fullscreen()) return;
    const bool maximized = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
    if (maximized == settings_.maximized) return;
    settings_.maximized = maximized;
    notify_settings();
}

void SdlDevice::save_screenshot() {
    // The game's picture alone, without the window's own drawing over it.
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(Display::width) * Display::height, 0);
    if (const Screen* screen = events_->screen()) compose_frame(*screen, picture.data());
    // The pictures folder when there is one, else the current directory.
    std::filesystem::path dir = screenshot_dir_ ? screenshot_dir_() : std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) dir = ".";
    const std::filesystem::path path = next_screenshot_path(dir);
    std::string error;
    if (!write_png(path.string(), Display::width, Display::height, picture.data(), error)) {
        std::cerr << "kupra2: cannot save the screenshot: " << error << "\n";
        message("Cannot save the screenshot: " + error, 4);
        return;
    }
    std::filesystem::path shown = std::filesystem::absolute(path, ec);
    message("Saved " + (ec ? path : shown.lexically_normal()).string(), 3);
}

}  // namespace kupra2
