// The SDL2 host's comforts around the game: the window's own keys, the help
// and the holds, the messages over the picture, and the records and
// replays of games.
#include <SDL.h>

#include "host/overlay.h"
#include "host/sdl/sdl_host.h"

namespace kupra2 {

using namespace std::chrono_literals;

bool SdlHost::handle_host_key(int scancode, unsigned mod, bool repeat) {
    const auto sc = static_cast<SDL_Scancode>(scancode);
    const bool enter = sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER;
    if (sc == SDL_SCANCODE_F11 || (enter && (mod & KMOD_ALT))) {
        if (!repeat) toggle_fullscreen();
        return true;
    }
    switch (sc) {
        case SDL_SCANCODE_F1:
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
            overlay_dirty_ = true;
            break;
        case SDL_SCANCODE_F6: change_volume(-Settings::volume_step); break;
        case SDL_SCANCODE_F7: change_volume(Settings::volume_step); break;
        case SDL_SCANCODE_F8: toggle_mute(); break;
        case SDL_SCANCODE_F9: cycle_view((mod & KMOD_SHIFT) != 0); break;
        case SDL_SCANCODE_F12: save_screenshot(); break;
        default: break;
    }
    return true;
}

SdlHost::Clock::duration SdlHost::hold() {
    if (in_hold_ || !held()) return {};
    in_hold_ = true;
    const auto start = Clock::now();
    pause_audio(true);
    overlay_dirty_ = true;
    // Only the window's events run meanwhile; the game's call waits here.
    while (held() && !quit_pending()) {
        present_if_due();
        int ms = 20;
        if (const int p = ms_to_present(); p >= 0) ms = std::clamp(p, 1, ms);
        pump_events(ms);
    }
    pause_audio(false);
    overlay_dirty_ = true;
    in_hold_ = false;
    return Clock::now() - start;
}

void SdlHost::show_message(std::string text, Clock::duration how_long) {
    message_ = std::move(text);
    message_until_ = Clock::now() + how_long;
    overlay_dirty_ = true;
}

void SdlHost::expire_message() {
    if (!message_.empty() && Clock::now() >= message_until_) {
        message_.clear();
        overlay_dirty_ = true;
    }
}

void SdlHost::draw_overlays(std::uint32_t* frame) const {
    if (help_shown_)
        draw_help(frame);
    else if (unfocused_ && settings_.hold_unfocused)
        draw_held(frame);
    if (!message_.empty()) draw_message(frame, message_);
}

void SdlHost::notify_settings() {
    if (settings_changed_) settings_changed_(settings_);
}

void SdlHost::record_poll(const std::string& key) {
    if (!recorder_) return;
    // A key taken while the quit key is pending never reaches the game.
    if (quit_pending())
        recorder_->quit();
    else
        recorder_->poll(key);
}

void SdlHost::game_started(const GameStart&) {
    if (recorder_) recorder_->game_started();
}

void SdlHost::file_saved(const std::string& name, const std::optional<std::string>& before,
                         const std::string& after) {
    if (recorder_) recorder_->file_saved(name, before, after);
    // The replayed game has ended: its table is saved.
    if (replaying_ && !fast()) end_replay();
}

void SdlHost::end_replay() {
    show_message("The replay is over", 3s);
    const long presses = key_presses_, closes = closes_;
    wait_until(Clock::now() + 3s, [&] { return key_presses_ != presses || closes_ != closes; });
    throw HostStop{HostStop::Reason::replay_end};
}

}  // namespace kupra2
