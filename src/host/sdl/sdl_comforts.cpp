// The window's comforts around the game: its own keys, the help, and its
// drawing over the picture.
#include <SDL.h>

#include "host/sdl/sdl_device.h"
#include "host/window/overlay.h"

namespace kupra2 {

bool SdlDevice::handle_host_key(int scancode, unsigned mod, bool repeat) {
    const auto sc = static_cast<SDL_Scancode>(scancode);
    const bool enter = sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER;
    if (sc == SDL_SCANCODE_F11 || (enter && (mod & KMOD_ALT))) {
        if (!repeat) toggle_fullscreen();
        return true;
    }
    switch (sc) {
        case SDL_SCANCODE_F1:
        case SDL_SCANCODE_F5:
        case SDL_SCANCODE_F6:
        case SDL_SCANCODE_F7:
        case SDL_SCANCODE_F8:
        case SDL_SCANCODE_F9:
        case SDL_SCANCODE_F12: break;
        default: return false;
    }
    if (repeat) return true;
    switch (sc) {
        case SDL_SCANCODE_F1:
            help_shown_ = !help_shown_;
            events_->redraw();
            break;
        case SDL_SCANCODE_F5: keep_window_scale(); break;
        case SDL_SCANCODE_F6: change_volume(-Settings::volume_step); break;
        case SDL_SCANCODE_F7: change_volume(Settings::volume_step); break;
        case SDL_SCANCODE_F8: toggle_mute(); break;
        case SDL_SCANCODE_F9: cycle_view((mod & KMOD_SHIFT) != 0); break;
        case SDL_SCANCODE_F12: save_screenshot(); break;
        default: break;
    }
    return true;
}

void SdlDevice::message(std::string text, double seconds) {
    if (settings_not_kept_) return;
    events_->message(std::move(text), seconds);
}

void SdlDevice::draw_over(std::uint32_t* frame) {
    if (help_shown_)
        draw_help(frame);
    else if (unfocused_ && settings_.hold_unfocused)
        draw_held(frame);
    if (!message_.empty()) draw_message(frame, message_);
}

void SdlDevice::notify_settings() {
    if (!settings_changed_) return;
    const std::string error = settings_changed_(settings_);
    if (error.empty()) return;
    // What the player must know: said in place of the key's own message,
    // which comes after.
    message("Cannot keep the settings: " + error, 8);
    settings_not_kept_ = true;
}

}  // namespace kupra2
