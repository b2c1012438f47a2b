// The window's device: opening and closing, events, the keyboard and the
// game controllers.
#include "host/sdl/sdl_device.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

#include "host/sdl/sdl_host.h"
#include "platform/keys.h"

namespace kupra2 {

namespace {

// The longest rest between two looks at the clock, the sound and the screen
// while the kernel waits. Events (keys, the end of a sound, the window's own)
// end a rest at once and the kernel asks for no more than it needs (the next
// present, a message to take down), so this only bounds how late a quit
// signal is seen; every wake-up costs, and the title menu's pass of 1/15 s
// is then a single rest.
constexpr double max_rest = 0.1;
// How long the last screen stays when no key comes.
constexpr double final_screen_seconds = 2;

}  // namespace

// --- opening and closing -----------------------------------------------------

SdlDevice::SdlDevice(Options options)
    : settings_(options.settings),
      settings_changed_(std::move(options.settings_changed)),
      screenshot_dir_(std::move(options.screenshot_dir)) {
    // The quit signals are the kernel's: SDL would turn them into a quit
    // event that only the next look at the event queue sees.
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
        throw;
    }
    // The game controllers are looked for once the first picture is out (in
    // the first wait after it): that costs milliseconds of the start.
    open_audio();
    // Nothing is presented yet: the first present, at the game's first call
    // that waits or polls, carries its first picture. A black one before it
    // would cost a whole present and hold the picture back by a frame.
}

SdlDevice::~SdlDevice() { close(); }

void SdlDevice::close() {
    close_audio();
    for (SDL_GameController* c : controllers_) SDL_GameControllerClose(c);
    controllers_.clear();
    close_video();
    SDL_Quit();
}

double SdlDevice::now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SdlDevice::wait(double until, Events& events) {
    if (presented_ && !after_first_picture_done_) after_first_picture();
    events_ = &events;
    const double left = std::min(until - now(), max_rest);
    const int ms = left > 0 ? static_cast<int>(std::ceil(left * 1000)) : 0;
    SDL_Event e;
    if (ms > 0 ? SDL_WaitEventTimeout(&e, ms) : SDL_PollEvent(&e)) {
        do handle(e);
        while (SDL_PollEvent(&e));
    }
    events_ = nullptr;
}

void SdlDevice::after_first_picture() {
    after_first_picture_done_ = true;
    // The controllers: looking for them takes milliseconds. Those already
    // plugged in announce themselves as added, like those plugged in later.
    // Without controller support the game simply has none.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
}

// --- events and keys -------------------------------------------------------

void SdlDevice::handle(const SDL_Event& e) {
    settings_not_kept_ = false;
    switch (e.type) {
        case SDL_QUIT: events_->close(); break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: events_->close(); break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    unfocused_ = true;
                    events_->redraw();
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    unfocused_ = false;
                    events_->redraw();
                    break;
                case SDL_WINDOWEVENT_MAXIMIZED: note_window_state(); break;
                case SDL_WINDOWEVENT_RESTORED:
                    note_window_state();
                    events_->repaint();
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: drop_canvas(); [[fallthrough]];
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED: events_->repaint(); break;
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

void SdlDevice::handle_key(const SDL_KeyboardEvent& key) {
    const SDL_Scancode sc = key.keysym.scancode;
    const unsigned mod = key.keysym.mod;
    if (!key.repeat) events_->press();
    // The quit key: Pause/Break, the machine's STOP, and Ctrl+C.
    if (sc == SDL_SCANCODE_PAUSE || (sc == SDL_SCANCODE_C && (mod & KMOD_CTRL))) {
        events_->quit();
        return;
    }
    // The window's own keys: they act on the press alone and never reach
    // the game.
    if (handle_host_key(sc, mod, key.repeat)) return;
    // Any other key closes the help, and goes no further.
    if (help_shown_) {
        if (!key.repeat) {
            help_shown_ = false;
            events_->redraw();
        }
        return;
    }
    // A held key repeats, as the machine's keyboard did; each repeat the
    // system sends is one more key. The host makes none of its own.
    events_->key(key_string_for(sc, mod), now());
}

void SdlDevice::handle_controller(const SDL_Event& e) {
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
            events_->press();
            if (help_shown_) {
                help_shown_ = false;
                events_->redraw();
                return;
            }
            const auto button = static_cast<SDL_GameControllerButton>(e.cbutton.button);
            if (button == SDL_CONTROLLER_BUTTON_START || button == SDL_CONTROLLER_BUTTON_BACK) {
                const auto other = button == SDL_CONTROLLER_BUTTON_START ? SDL_CONTROLLER_BUTTON_BACK
                                                                         : SDL_CONTROLLER_BUTTON_START;
                auto it = find(e.cbutton.which);
                if (it != controllers_.end() && SDL_GameControllerGetButton(*it, other)) events_->quit();
                return;
            }
            events_->key(key_string_for_button(button), now());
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

// --- the window as a whole -------------------------------------------------------

namespace detail {
SdlDeviceBox::SdlDeviceBox(SdlDevice::Options options) : dev(std::make_unique<SdlDevice>(std::move(options))) {}
}  // namespace detail

namespace {
HostKernel::Options window_kernel_options() {
    HostKernel::Options o;
    o.final_screen_seconds = final_screen_seconds;
    o.quit_signals = &QuitSignals::count();
    return o;
}
}  // namespace

SdlHost::SdlHost() : SdlHost(Options{}) {}

SdlHost::SdlHost(Options options)
    : SdlDeviceBox(std::move(options)), HostKernel(*SdlDeviceBox::dev, window_kernel_options()) {}

void SdlHost::show_error(const std::string& message) {
    show_now();
    SdlDeviceBox::dev->show_error(message);
}

void SdlDevice::show_error(const std::string& message) {
    // Started from the desktop there is no terminal to read the report in.
    // SDL shows the box from a process of its own: the quit signals stay
    // ours meanwhile, since ending this process by one would leave that box
    // behind. The box goes when it is dismissed or its display goes.
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "kupra2: file error", message.c_str(), window_);
}

}  // namespace kupra2
