// The SDL2 host: the game in a window, with its tones and tunes played at
// their real lengths on the sound device and its keys read off the keyboard.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
struct SDL_KeyboardEvent;

namespace kupra2 {

// The window cannot be opened (no display, no renderer); what() is SDL's
// reason.
struct WindowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SdlHost : public Host {
public:
    // Opens the window at `scale` times the screen's size (smaller when the
    // desktop cannot hold it) and the sound device. Throws WindowError when
    // there is no window; without a sound device the game runs silent, with
    // the same timing.
    explicit SdlHost(int scale = 2);
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    std::string poll_key() override;
    void play_tone(int frequency, double ticks) override;
    void play_music(std::string_view text, const std::vector<Note>& notes) override;
    void beep() override;
    bool quit_pending() override;
    std::string today() override;
    void pace(double seconds) override;
    void hold_final_screen() override;

private:
    using Clock = std::chrono::steady_clock;
    void open_window(int scale);
    void open_audio();
    void close();
    void toggle_fullscreen();
    struct Audio;
    enum class Voice { beeper, tune };
    struct Sound {
        double frequency;  // 0: silence
        double seconds;
        Voice voice;
    };

    // Plays the sounds one after another and returns when the last one has
    // been played (or at once when the quit key comes).
    void play(const std::vector<Sound>& sounds);
    // Shows the screen and handles events until `done` says so or the
    // deadline passes; with stop_on_quit, also when the quit key is pending.
    void wait_until(Clock::time_point deadline, const std::function<bool()>& done, bool stop_on_quit = true);
    // Handles the waiting events, first waiting up to `ms` milliseconds for
    // one.
    void pump_events(int ms);
    void handle(const SDL_Event& e);
    void handle_key(const SDL_KeyboardEvent& key);
    // Presents the screen when it changed and the last present is at least
    // a 60th of a second ago.
    void present_if_due();
    void present();
    // Milliseconds until a pending present is allowed, or -1 when none is
    // pending.
    int ms_to_present() const;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::vector<std::uint32_t> frame_;
    std::uint64_t presented_generation_ = 0;
    bool repaint_ = true;  // the window needs a present (shown, resized, exposed)
    Clock::time_point next_present_{};

    std::unique_ptr<Audio> audio_;

    std::deque<std::string> keys_;
    bool quit_ = false;
    long key_presses_ = 0;  // every key press, also those that give no key string
    long closes_ = 0;       // window close requests
};

// The key string for a key press, read by its position on the keyboard so
// that every layout gives the same keys; empty for keys the game has no use
// for. `scancode` is an SDL_Scancode, `mod` SDL's modifier bits.
std::string key_string_for(int scancode, unsigned mod);

}  // namespace kupra2
