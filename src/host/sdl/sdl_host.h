// The SDL2 host: the game in a window, with its tones and tunes played at
// their real lengths on the sound device and its keys read off the keyboard
// or a game controller.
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
//                 Shift+F9 goes back to the one chosen for the screen
//   F11, Alt+Enter  full screen (on the desktop's own resolution) and back
//   F12           a screenshot of the 640x400 picture, kupra2-NNNN.png
// A game controller plays as the keyboard would: the d-pad is the arrows,
// A is Enter, B is Escape, and Start and Back held together are the quit
// key.
//
// The game is also held, its sound paused, while the window is in the
// background (a setting). A hold happens inside whatever host call the game
// is in, and that call's time starts again where it stopped: the game's
// timing and its key polls, and so its random draws, are those of a game
// never held.
//
// The host is split in four files: sdl_host.cpp (events, keys, waits),
// sdl_video.cpp (the window and its picture), sdl_audio.cpp (the sound
// device, which plays what the Synth makes), sdl_comforts.cpp (help, holds,
// messages, records and replays of games).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host.h"
#include "host/game_recorder.h"
#include "host/key_queue.h"
#include "host/key_script.h"
#include "host/settings.h"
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

    struct Options {
        // How the window opens and sounds.
        Settings settings;
        // Told when the player changes a setting (a key, the window's size).
        std::function<void(const Settings&)> settings_changed;
        // Where F12 saves its pictures; the current directory when unset.
        std::function<std::filesystem::path()> screenshot_dir;
        // Told of every key poll, game and saved file, when set.
        GameRecorder* recorder = nullptr;
        // Polls to play back instead of the keyboard's keys, when set: only
        // the quit key and the window's own keys act then. The polls before
        // the last game pass at once, the rest at the game's real pace, and
        // the replay ends when that game's table has been saved or the polls
        // run out.
        std::optional<Replay> replay;
    };

    // Opens the window (at the largest whole scale that fits the desktop,
    // or the settings' scale where it fits) and the sound device. Throws
    // WindowError when there is no window; without a sound device the game
    // runs silent, with the same timing.
    SdlHost();
    explicit SdlHost(Options options);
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
    void game_started(const GameStart& start) override;
    void file_saved(const std::string& name, const std::optional<std::string>& before,
                    const std::string& after) override;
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
        // When the window got the first present that showed something of
        // the game's (a frame not all black); the epoch when nothing has
        // been shown yet.
        Clock::time_point first_picture{};
    };
    const Figures& figures() const { return figures_; }
    ViewMode view_mode() const { return mode_; }
    bool fullscreen() const;
    const Settings& settings() const { return settings_; }
    // The game is held: the help shows, or the window is in the background.
    bool held() const { return help_shown_ || (unfocused_ && settings_.hold_unfocused); }
    bool help_shown() const { return help_shown_; }
    // The message over the picture; empty when none shows.
    const std::string& message() const { return message_; }

private:
    struct Audio;
    struct Sound {
        double frequency;  // 0: silence
        double seconds;
        SoundVoice voice;
    };
    // --- sdl_video.cpp
    void open_window();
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
    // F9: the next view, now the player's choice; Shift+F9: the view chosen
    // for the screen again.
    void cycle_view(bool automatic);
    void save_screenshot();
    void close_video();
    // The window's size changed by the player: the scale it is nearest to.
    void note_window_size(int w, int h);

    // --- sdl_audio.cpp
    void open_audio();
    void close_audio();
    void toggle_mute();
    void change_volume(int step);
    // Stops the sound device while the game is held, and starts it again.
    void pause_audio(bool paused);
    // Plays the sounds one after another and returns when they have been
    // played (or at once when the quit key comes).
    void play(const std::vector<Sound>& sounds);

    // --- sdl_host.cpp
    void close();
    // Shows the screen and handles events until `done` says so or the
    // deadline passes; with stop_on_quit, also when the quit key is pending.
    void wait_until(Clock::time_point deadline, const std::function<bool()>& done, bool stop_on_quit = true);
    // Handles the waiting events, first waiting up to `ms` milliseconds for
    // one; then holds the game as long as it is held. Returns how long the
    // hold lasted, which the caller adds to its own deadline.
    Clock::duration pump_events(int ms);
    void handle(const SDL_Event& e);
    void handle_key(const SDL_KeyboardEvent& key);
    void handle_controller(const SDL_Event& e);
    void add_key(std::string key);

    // --- sdl_comforts.cpp
    // The window's own keys; false for any other key.
    bool handle_host_key(int scancode, unsigned mod, bool repeat);
    // While the game is held: shows the screen and handles events until the
    // hold ends (or the quit key comes). Returns how long it lasted.
    Clock::duration hold();
    void show_message(std::string text, Clock::duration how_long = std::chrono::seconds(2));
    // Takes the message down when its time is up.
    void expire_message();
    // The window's own drawing over the composed picture.
    void draw_overlays(std::uint32_t* frame) const;
    void notify_settings();
    // A poll during a replay: the script's next result.
    std::string replay_poll();
    // The polls before the last game pass at once: nothing shown or heard.
    bool fast() const { return replaying_ && replay_.items_done() < fast_items_; }
    // The replay is over: the last screen stays a moment, then the run stops.
    [[noreturn]] void end_replay();
    // What a poll returned, for the recorder.
    void record_poll(const std::string& key);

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

    KeyQueue<Clock::time_point> keys_;
    std::vector<_SDL_GameController*> controllers_;
    bool quit_ = false;
    long key_presses_ = 0;  // every key or button press, also those that give no key string
    long closes_ = 0;       // window close requests
    Figures figures_;

    Settings settings_;
    std::function<void(const Settings&)> settings_changed_;
    std::function<std::filesystem::path()> screenshot_dir_;
    GameRecorder* recorder_ = nullptr;
    bool replaying_ = false;
    KeyScriptPlayer replay_;
    std::size_t fast_items_ = 0;
    bool was_fast_ = false;
    int opened_w_ = 0, opened_h_ = 0;  // the window's size as opened
    ViewRect windowed_{};  // the window's place and size before full screen

    bool help_shown_ = false;
    bool unfocused_ = false;
    bool in_hold_ = false;
    std::string message_;
    Clock::time_point message_until_{};
    // The window's own drawing changed: present even if the game's did not.
    bool overlay_dirty_ = false;
};

// The key string for a key press, read by its position on the keyboard so
// that every layout gives the same keys; empty for keys the game has no use
// for. `scancode` is an SDL_Scancode, `mod` SDL's modifier bits.
std::string key_string_for(int scancode, unsigned mod);

// The key string for a game controller's button (an SDL_GameControllerButton),
// empty for buttons that give none.
std::string key_string_for_button(int button);

}  // namespace kupra2
