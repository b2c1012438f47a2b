// The window's device under the host kernel: an SDL2 window that shows the
// rows of the picture that changed, the sound device that plays what the
// Synth makes, the keyboard and game controllers.
//
// Besides the game's keys the window has keys of its own, which act on the
// press (never on a held key's repeats), never reach the game, and show a
// short message over the picture:
//   F1            the help, over the picture; the game is held while it
//                 shows, and any other key closes it without reaching the
//                 game
//   F6, F7        the sound quieter and louder
//   F8            mute and unmute (the sounds keep their lengths)
//   F9            the next way of showing the picture: sharp, fill, 4:3;
//                 Shift+F9 goes back to the one chosen for the window's
//                 size, and the window's scale to the one that fits
//   F11, Alt+Enter  full screen (on the desktop's own resolution) and back
//   F12           a screenshot of the 640x400 picture, kupra2-NNNN.png
// A game controller plays as the keyboard would: the d-pad is the arrows,
// A is Enter, B is Escape, and Start and Back held together are the quit
// key. The game is also held, its sound paused, while the window is in the
// background (a setting).
//
// In four files: sdl_device.cpp (opening, events, keys), sdl_video.cpp (the
// window and its picture), sdl_audio.cpp (the sound device), sdl_comforts.cpp
// (the window's own keys, the help, the drawing over the picture).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/kernel/device.h"
#include "host/window/settings.h"
#include "host/window/view.h"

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

class SdlDevice : public Device {
public:
    struct Options {
        // How the window opens and sounds.
        Settings settings;
        // Told when the player changes a setting (a key, the window's size);
        // returns why they cannot be kept, empty when they are.
        std::function<std::string(const Settings&)> settings_changed;
        // Where F12 saves its pictures; the current directory when unset.
        std::function<std::filesystem::path()> screenshot_dir;
    };

    explicit SdlDevice(Options options);
    ~SdlDevice() override;
    SdlDevice(const SdlDevice&) = delete;
    SdlDevice& operator=(const SdlDevice&) = delete;

    double now() override;
    void wait(double until, Events& events) override;
    bool held() const override { return help_shown_ || (unfocused_ && settings_.hold_unfocused); }
    bool prepare_present(bool& whole) override;
    void draw_over(std::uint32_t* frame) override;
    void present(const std::uint32_t* frame, int first, int last, const Present& how) override;
    void show_message(std::string_view text) override { message_ = text; }
    bool start_sound(const SoundCall& call) override;
    bool sound_played() override;
    void sound_ended(const SoundCall& call, bool played) override;
    void pause_sound(bool paused) override;

    // The program ends on an error: a message box over the window.
    void show_error(const std::string& message);

    struct AudioFigures {
        int rate = 0;    // samples a second; 0 without a sound device
        int buffer = 0;  // samples the device takes at a time
        int lead = 0;    // samples of a sound left when its call returns
    };
    const AudioFigures& audio_figures() const { return audio_figures_; }
    // No sound device could be opened (and none was declined by asking for
    // SDL's dummy driver): the game plays silent.
    bool sound_missing() const { return sound_missing_; }
    // The sound device's clock, in samples: what it has taken so far, and
    // where the sounds queued end; both 0 without a sound device.
    struct AudioClock {
        std::int64_t taken = 0;
        std::int64_t queued_end = 0;
    };
    AudioClock audio_clock() const;
    ViewMode view_mode() const { return mode_; }
    bool fullscreen() const;
    const Settings& settings() const { return settings_; }
    bool help_shown() const { return help_shown_; }

private:
    struct Audio;
    struct AudioDeleter {
        void operator()(Audio* a) const;
    };

    // --- sdl_device.cpp
    void close();
    void handle(const SDL_Event& e);
    void handle_key(const SDL_KeyboardEvent& key);
    void handle_controller(const SDL_Event& e);
    // What the first picture need not wait for, done in the first wait
    // after it.
    void after_first_picture();

    // --- sdl_video.cpp
    void open_window();
    // The window's own pixels and the software renderer that draws into
    // them; made again after every change of the window's size.
    bool make_canvas();
    void drop_canvas();
    void close_video();
    void toggle_fullscreen();
    // F9: the next view, now the player's choice; Shift+F9: the view chosen
    // for the screen again.
    void cycle_view(bool automatic);
    void save_screenshot();
    // F5: the window's present size kept as the one it opens at, the
    // scale it is nearest to (or the scale it opened with when it is back
    // at its opening size). A resize alone changes no setting.
    void keep_window_scale();
    // The window maximized or restored: kept in the settings.
    void note_window_state();

    // --- sdl_audio.cpp
    void open_audio();
    void close_audio();
    void toggle_mute();
    void change_volume(int step);

    // --- sdl_comforts.cpp
    // The window's own keys; false for any other key.
    bool handle_host_key(int scancode, unsigned mod, bool repeat);
    void message(std::string text, double seconds = 2);
    void notify_settings();

    Events* events_ = nullptr;  // during a wait

    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;  // the window's pixels, owned by SDL
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* frame_texture_ = nullptr;  // the 640x400 picture
    SDL_Texture* big_texture_ = nullptr;    // the whole-number step of fill and 4:3
    bool canvas_new_ = true;                // the canvas has not been drawn on yet
    ViewRect picture_{};
    ViewMode mode_ = ViewMode::sharp;

    std::unique_ptr<Audio, AudioDeleter> audio_;
    AudioFigures audio_figures_;
    bool sound_missing_ = false;

    std::vector<_SDL_GameController*> controllers_;
    bool presented_ = false;                 // a picture has gone to the window
    bool after_first_picture_done_ = false;  // in the first wait after that

    Settings settings_;
    std::function<std::string(const Settings&)> settings_changed_;
    std::function<std::filesystem::path()> screenshot_dir_;
    int opened_w_ = 0, opened_h_ = 0;  // the window's size as opened
    int opened_scale_ = 0;             // the scale setting that size stands for
    ViewRect windowed_{};              // the window's place and size before full screen
    bool windowed_maximized_ = false;  // ... and whether it was maximized

    bool help_shown_ = false;
    bool unfocused_ = false;
    bool settings_not_kept_ = false;  // said, in place of the key's own message
    std::string message_;
};

// The key string for a key press, read by its position on the keyboard so
// that every layout gives the same keys; empty for keys the game has no use
// for. `scancode` is an SDL_Scancode, `mod` SDL's modifier bits.
std::string key_string_for(int scancode, unsigned mod);

// The key string for a game controller's button (an SDL_GameControllerButton),
// empty for buttons that give none.
std::string key_string_for_button(int button);

}  // namespace kupra2
