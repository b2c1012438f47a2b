// The SDL2 host: opening and closing, events, keys and the game controller,
// and the waits (key polls, paces, the last screen).
#include "host/sdl/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <signal.h>
#include <string_view>

#include "platform/clock.h"
#include "platform/keys.h"

namespace kupra2 {

namespace {

using namespace std::chrono_literals;

// The longest rest between two looks at the clock, the sound and the screen
// while a call waits; events (keys, the end of a sound) end a rest at once.
constexpr int max_rest_ms = 20;
// A poll that finds no key rests a millisecond, so that the game's
// "throw away 200 polls" lasts about a fifth of a second, as on the
// machine. After that many empty polls in a row, with nothing drawn or
// played in between, the player is thinking: the polls rest longer, which
// a key still ends at once.
constexpr long polls_before_long_rest = 200;
constexpr int long_rest_ms = 10;
// How long the last screen stays when no key comes.
constexpr auto final_screen_time = 2s;
// Keys typed while the game is busy wait here, in order. The limit only
// guards the memory against a key held down for hours.
constexpr std::size_t max_waiting_keys = 100000;
// One frame: a pace longer than this ends as soon as a key is waiting, so
// that the key's effect is on screen within a frame.
constexpr auto frame_time = std::chrono::microseconds(16667);

// SIGINT, SIGTERM and SIGHUP (a closed terminal, a logout) count here; the
// game sees them as the quit key. A lock-free atomic is safe to touch from
// a signal handler.
std::atomic<int> signals_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_quit_signal(int) { signals_caught.fetch_add(1, std::memory_order_relaxed); }

struct sigaction previous_int, previous_term, previous_hup;

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &previous_int);
    sigaction(SIGTERM, &sa, &previous_term);
    sigaction(SIGHUP, &sa, &previous_hup);
}

void restore_signal_handlers() {
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
    sigaction(SIGHUP, &previous_hup, nullptr);
}

// A duration the game asks for, in seconds: none for a negative one (or
// not a number), at most an hour.
double sane_seconds(double s) { return s > 0 ? std::min(s, 3600.0) : 0.0; }

SdlHost::Clock::duration as_duration(double seconds) {
    return std::chrono::duration_cast<SdlHost::Clock::duration>(std::chrono::duration<double>(seconds));
}

int ceil_ms(SdlHost::Clock::duration d) {
    using namespace std::chrono;
    return static_cast<int>(ceil<milliseconds>(d).count());
}

}  // namespace

// --- opening and closing -----------------------------------------------------

SdlHost::SdlHost() : SdlHost(Options{}) {}

SdlHost::SdlHost(Options options)
    : frame_(static_cast<std::size_t>(Display::width) * Display::height, 0),
      shown_(frame_),
      settings_(options.settings),
      settings_changed_(std::move(options.settings_changed)),
      screenshot_dir_(std::move(options.screenshot_dir)),
      recorder_(options.recorder) {
    if (options.replay) {
        replaying_ = true;
        replay_ = KeyScriptPlayer(std::move(options.replay->items));
        fast_items_ = options.replay->fast_items;
        was_fast_ = fast();
    }
    // SIGINT, SIGTERM and SIGHUP are the quit key from the first moment on. SDL
    // would turn them into a quit event that only the next look at the event
    // queue sees; our own handlers set the quit key at once.
    install_signal_handlers();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    try {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) throw WindowError(SDL_GetError());
        // With no display at all SDL falls back to a driver that draws into
        // memory: the game would run unseen. Those drivers only when asked
        // for.
        const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER"))
            throw WindowError("no display (DISPLAY or WAYLAND_DISPLAY is not set or cannot be reached)");
        open_window();
    } catch (...) {
        close();
        restore_signal_handlers();
        throw;
    }
    // Controllers already plugged in announce themselves as added, like
    // those plugged in later. Without controller support the game simply
    // has none.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    open_audio();
    // Nothing is presented yet: the first present, at the game's first call
    // that waits or polls, carries its first picture. A black one before it
    // would cost a whole present and hold the picture back by a frame.
    if (replaying_) show_message("A replay: only the quit key and the window's keys act", std::chrono::seconds(3));
}

SdlHost::~SdlHost() {
    restore_signal_handlers();
    close();
}

void SdlHost::close() {
    close_audio();
    for (SDL_GameController* c : controllers_) SDL_GameControllerClose(c);
    controllers_.clear();
    close_video();
    SDL_Quit();
}

// --- events and keys -------------------------------------------------------

SdlHost::Clock::duration SdlHost::pump_events(int ms) {
    SDL_Event e;
    if (ms > 0 ? SDL_WaitEventTimeout(&e, ms) : SDL_PollEvent(&e)) {
        do handle(e);
        while (SDL_PollEvent(&e));
    }
    return hold();
}

void SdlHost::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            quit_ = true;
            ++closes_;
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    quit_ = true;
                    ++closes_;
                    break;
                case SDL_WINDOWEVENT_RESIZED: note_window_size(e.window.data1, e.window.data2); break;
                case SDL_WINDOWEVENT_FOCUS_LOST: unfocused_ = true; break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: unfocused_ = false; break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: drop_canvas(); [[fallthrough]];
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_RESTORED: repaint_ = true; break;
                default: break;
            }
            break;
        case SDL_KEYDOWN: handle_key(e.key); break;
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERBUTTONDOWN: handle_controller(e); break;
        default: break;
    }
}

void SdlHost::add_key(std::string key) {
    keys_.push(std::move(key), Clock::now(), max_waiting_keys);
}

void SdlHost::handle_key(const SDL_KeyboardEvent& key) {
    const SDL_Scancode sc = key.keysym.scancode;
    const unsigned mod = key.keysym.mod;
    if (!key.repeat) ++key_presses_;
    // The quit key: Pause/Break, the machine's STOP, and Ctrl+C.
    if (sc == SDL_SCANCODE_PAUSE || (sc == SDL_SCANCODE_C && (mod & KMOD_CTRL))) {
        quit_ = true;
        return;
    }
    // The window's own keys: they act on the press alone and never reach
    // the game.
    if (handle_host_key(sc, mod, key.repeat)) return;
    // Any other key closes the help, and goes no further.
    if (help_shown_) {
        if (!key.repeat) {
            help_shown_ = false;
            overlay_dirty_ = true;
        }
        return;
    }
    // A replay plays its own keys.
    if (replaying_) return;
    // A held key repeats, as the machine's keyboard did; each repeat the
    // system sends is one more key. The host makes none of its own.
    add_key(key_string_for(sc, mod));
}

void SdlHost::handle_controller(const SDL_Event& e) {
    auto find = [this](SDL_JoystickID id) {
        return std::find_if(controllers_.begin(), controllers_.end(), [id](SDL_GameController* c) {
            return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id;
        });
    };
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // `which` is the device index here; the controller may have
            // been opened already when its added event arrives twice.
            if (SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which)) {
                if (find(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c))) == controllers_.end())
                    controllers_.push_back(c);
                else
                    SDL_GameControllerClose(c);  // SDL counts the opens
            }
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (auto it = find(e.cdevice.which); it != controllers_.end()) {
                SDL_GameControllerClose(*it);
                controllers_.erase(it);
            }
            break;
        case SDL_CONTROLLERBUTTONDOWN: {
            ++key_presses_;
            if (help_shown_) {
                help_shown_ = false;
                overlay_dirty_ = true;
                return;
            }
            const auto button = static_cast<SDL_GameControllerButton>(e.cbutton.button);
            if (button == SDL_CONTROLLER_BUTTON_START || button == SDL_CONTROLLER_BUTTON_BACK) {
                const auto other = button == SDL_CONTROLLER_BUTTON_START ? SDL_CONTROLLER_BUTTON_BACK
                                                                         : SDL_CONTROLLER_BUTTON_START;
                auto it = find(e.cbutton.which);
                if (it != controllers_.end() && SDL_GameControllerGetButton(*it, other)) quit_ = true;
                return;
            }
            if (!replaying_) add_key(key_string_for_button(button));
            break;
        }
        default: break;
    }
}

std::string key_string_for_button(int button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return keys::up;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return keys::down;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return keys::left;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return keys::right;
        case SDL_CONTROLLER_BUTTON_A: return keys::enter;
        case SDL_CONTROLLER_BUTTON_B: return keys::escape;
        default: return {};
    }
}

std::string key_string_for(int scancode, unsigned mod) {
    switch (scancode) {
        case SDL_SCANCODE_UP:
        case SDL_SCANCODE_KP_8: return keys::up;
        case SDL_SCANCODE_DOWN:
        case SDL_SCANCODE_KP_2: return keys::down;
        case SDL_SCANCODE_LEFT:
        case SDL_SCANCODE_KP_4: return keys::left;
        case SDL_SCANCODE_RIGHT:
        case SDL_SCANCODE_KP_6: return keys::right;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return keys::enter;
        case SDL_SCANCODE_ESCAPE: return keys::escape;
        case SDL_SCANCODE_SPACE: return " ";
        case SDL_SCANCODE_PERIOD:
        case SDL_SCANCODE_KP_PERIOD: return ".";
        case SDL_SCANCODE_SEMICOLON: return ";";
        case SDL_SCANCODE_0:
        case SDL_SCANCODE_KP_0: return "0";
        default: break;
    }
    // Letters by their place on a US keyboard: lower case, upper case with
    // Shift or Caps Lock (not both).
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        const bool upper = ((mod & KMOD_SHIFT) != 0) != ((mod & KMOD_CAPS) != 0);
        return std::string(1, static_cast<char>((upper ? 'A' : 'a') + (scancode - SDL_SCANCODE_A)));
    }
    // The digit row and the keypad digits not taken by the arrows give
    // their digit, with or without Shift.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return std::string(1, static_cast<char>('1' + (scancode - SDL_SCANCODE_1)));
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return std::string(1, static_cast<char>('1' + (scancode - SDL_SCANCODE_KP_1)));
    return {};
}

bool SdlHost::quit_pending() { return quit_ || signals_caught.load(std::memory_order_relaxed) != 0; }

std::string SdlHost::poll_key() {
    if (replaying_) return replay_poll();
    if (keys_.empty()) {
        // An empty poll rests instead of returning at once: the game waits
        // for keys by polling in a tight loop, which would otherwise burn a
        // whole core. A key (any event) ends the rest at once; so does a
        // present that falls due.
        int rest = keys_.idle_polls() >= polls_before_long_rest ? long_rest_ms : 1;
        if (const int p = ms_to_present(); p >= 0) rest = std::clamp(p, 1, rest);
        pump_events(rest);
    } else {
        pump_events(0);
    }
    present_if_due();
    std::string key = keys_.take(screen_ ? screen_->generation() : 0);
    record_poll(key);
    return key;
}

std::string SdlHost::replay_poll() {
    const bool quick = fast();
    // The real pace begins: the whole screen as it now stands.
    if (was_fast_ && !quick) repaint_ = true;
    was_fast_ = quick;
    if (quick) {
        pump_events(0);
    } else {
        // The polls rest as they did when the game was played; a key that
        // comes next was waiting, as it was then.
        int rest = replay_.key_next() ? 0 : keys_.idle_polls() >= polls_before_long_rest ? long_rest_ms : 1;
        if (const int p = ms_to_present(); p >= 0 && rest > 0) rest = std::clamp(p, 1, rest);
        pump_events(rest);
        present_if_due();
    }
    KeyScriptPlayer::Poll p = replay_.next();
    if (p.end) end_replay();
    if (p.quit) quit_ = true;
    keys_.count_poll(!p.key.empty(), screen_ ? screen_->generation() : 0);
    return std::move(p.key);
}

// --- waiting: pace, the last screen -----------------------------------------

void SdlHost::wait_until(Clock::time_point deadline, const std::function<bool()>& done, bool stop_on_quit) {
    for (;;) {
        present_if_due();
        if ((stop_on_quit && quit_pending()) || (done && done())) return;
        const auto now = Clock::now();
        if (now >= deadline) return;
        int ms = std::clamp(ceil_ms(deadline - now), 1, max_rest_ms);
        if (const int p = ms_to_present(); p >= 0) ms = std::clamp(p, 1, ms);
        // Time stands still while the game is held.
        deadline += pump_events(ms);
    }
}

void SdlHost::pace(double seconds) {
    keys_.reset_idle();
    if (fast()) {
        pump_events(0);
        return;
    }
    const auto length = as_duration(sane_seconds(seconds));
    // A long pace (the title menu's colour step) gives way to a waiting key,
    // which the game's next poll takes; a short one (a falling piece's step)
    // is over within the frame anyway.
    const bool yields = length > frame_time;
    wait_until(Clock::now() + length, [&] { return yields && (replaying_ ? replay_.key_next() : !keys_.empty()); });
}

void SdlHost::hold_final_screen() {
    // Whoever closed the window wants it gone, not held.
    if (closes_ > 0) return;
    // The quit key is already pending here: only a new key press, a close
    // of the window or another signal ends the wait early.
    keys_.clear();
    const long presses = key_presses_, closes = closes_;
    const int signals = signals_caught.load(std::memory_order_relaxed);
    wait_until(
        Clock::now() + final_screen_time,
        [&] {
            return key_presses_ != presses || closes_ != closes ||
                   signals_caught.load(std::memory_order_relaxed) != signals;
        },
        false);
}

std::string SdlHost::today() { return host_today(); }

void SdlHost::show_error(const std::string& message) {
    // Started from the desktop there is no terminal to read the report in.
    // SDL shows the box from a process of its own: the quit signals stay
    // ours meanwhile, since ending this process by one would leave that box
    // behind. The box goes when it is dismissed or its display goes.
    present();
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "kupra2: file error", message.c_str(), window_);
}

}  // namespace kupra2
