// The SDL2 host: the game in a window, with its tones and tunes played at
// their real lengths on the sound device and its keys read off the keyboard
// or a game controller.
//
// Besides the game's keys the window has keys of its own, which act on the
// press (never on a held key's repeats) and never reach the game:
//   F8            mute and unmute (the sounds keep their lengths)
//   F9            the next way of showing the picture: sharp, fill, 4:3
//   F11, Alt+Enter  full screen (on the desktop's own resolution) and back
//   F12           a screenshot of the 640x400 picture, kupra2-NNNN.png in
//                 the current directory
// A game controller plays as the keyboard would: the d-pad is the arrows,
// A is Enter, B is Escape, and Start and Back held together are the quit
// key.
//
// The host is split in three files: sdl_host.cpp (events, keys, waits),
// sdl_video.cpp (the window and its picture), sdl_audio.cpp (the sound
// device, which plays what the Synth makes).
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
#include "host/synth.h"
#include "host/view.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;
union SDL_Event;
struct SDL_KeyboardEvent;
struct _SDL_GameController;

namespace kupra2 {

// The window cannot be opened (no display, no renderer); what() is SDL's
// reason.
struct WindowError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class SdlHost : public Host {
public:
    using Clock = std::chrono::steady_clock;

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
    // The program ends on an error: shows the one-line report in a message
    // box over the window until the player dismisses it.
    void show_error(const std::string& message);

    // Measurements of the host itself, for the tools that report them.
    struct Figures {
        long keys_shown = 0;                  // keys whose effect was presented
        Clock::duration key_to_screen_max{};  // from the key's event to that present
        Clock::duration key_to_screen_total{};
        int audio_rate = 0;    // samples a second; 0 without a sound device
        int audio_buffer = 0;  // samples the device takes at a time
        int audio_lead = 0;    // samples of a sound left when its call returns
        // When the first present showed something of the game's (a frame
        // not all black); the epoch when nothing has been shown yet.
        Clock::time_point first_picture{};
    };
    const Figures& figures() const { return figures_; }
    ViewMode view_mode() const { return mode_; }
    bool fullscreen() const;

private:
    struct Audio;
    struct Sound {
        double frequency;  // 0: silence
        double seconds;
        SoundVoice voice;
    };
    struct Key {
        std::string key;
        Clock::time_point arrived;
    };

    // --- sdl_video.cpp
    void open_window(int scale);
    // The window's own pixels and the software renderer that draws into
    // them; made again after every change of the window's size.
    bool make_canvas();
    void drop_canvas();
    void present_if_due();
    void present();
    // Milliseconds until a pending present is allowed, or -1 when none is
    // pending.
    int ms_to_present() const;
    void toggle_fullscreen();
    void cycle_view();
    void save_screenshot();
    void close_video();

    // --- sdl_audio.cpp
    void open_audio();
    void close_audio();
    void toggle_mute();
    // Plays the sounds one after another and returns when they have been
    // played (or at once when the quit key comes).
    void play(const std::vector<Sound>& sounds);

    // --- sdl_host.cpp
    void close();
    // Shows the screen and handles events until `done` says so or the
    // deadline passes; with stop_on_quit, also when the quit key is pending.
    void wait_until(Clock::time_point deadline, const std::function<bool()>& done, bool stop_on_quit = true);
    // Handles the waiting events, first waiting up to `ms` milliseconds for
    // one.
    void pump_events(int ms);
    void handle(const SDL_Event& e);
    void handle_key(const SDL_KeyboardEvent& key);
    void handle_controller(const SDL_Event& e);
    void add_key(std::string key);

    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // the window's pixels, owned by SDL
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_texture_ = nullptr;  // the 640x400 picture
    SDL_Texture* big_texture_ = nullptr;    // the whole-number step of fill and 4:3
    ViewRect picture_{};
    ViewMode mode_ = ViewMode::sharp;
    std::vector<std::uint32_t> frame_;  // the picture as last composed
    std::vector<std::uint32_t> shown_;  // the picture in the textures
    std::uint64_t presented_generation_ = 0;
    bool repaint_ = true;  // the whole window needs drawing (shown, resized, exposed)
    Clock::time_point next_present_{};

    struct AudioDeleter {
        void operator()(Audio* a) const;
    };
    std::unique_ptr<Audio, AudioDeleter> audio_;

    std::deque<Key> keys_;
    std::vector<_SDL_GameController*> controllers_;
    bool quit_ = false;
    long key_presses_ = 0;  // every key or button press, also those that give no key string
    long closes_ = 0;       // window close requests
    // Empty polls in a row with nothing shown or played in between.
    long idle_polls_ = 0;
    std::uint64_t polled_generation_ = 0;
    // The oldest key handed to the game whose effect is not yet presented.
    bool key_unshown_ = false;
    Clock::time_point unshown_key_arrived_{};
    Figures figures_;
};

// The key string for a key press, read by its position on the keyboard so
// that every layout gives the same keys; empty for keys the game has no use
// for. `scancode` is an SDL_Scancode, `mod` SDL's modifier bits.
std::string key_string_for(int scancode, unsigned mod);

// The key string for a game controller's button (an SDL_GameControllerButton),
// empty for buttons that give none.
std::string key_string_for_button(int button);

}  // namespace kupra2
