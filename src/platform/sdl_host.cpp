#include "platform/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <signal.h>
#include <string_view>

#include "platform/clock.h"
#include "platform/keys.h"

namespace kupra2 {

namespace {

using namespace std::chrono_literals;

// At most 60 presents a second.
constexpr auto frame_interval = std::chrono::microseconds(16667);
// The longest rest between two looks at the clock, the sound and the screen
// while a call waits.
constexpr int max_rest_ms = 5;
// A sound device that stops delivering must not hang the game: a sound
// call gives up this long after the sound should have ended.
constexpr auto stalled_sound_slack = 500ms;
// How long the last screen stays when no key comes.
constexpr auto final_screen_time = 2s;
// Keys typed while the game is busy wait here; beyond this many, further
// keys are dropped, as a keyboard buffer would.
constexpr std::size_t max_waiting_keys = 64;

// SIGINT and SIGTERM count here; the game sees them as the quit key. A
// lock-free atomic is safe to touch from a signal handler.
std::atomic<int> signals_caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_quit_signal(int) { signals_caught.fetch_add(1, std::memory_order_relaxed); }

struct sigaction previous_int, previous_term;

void install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &previous_int);
    sigaction(SIGTERM, &sa, &previous_term);
}

void restore_signal_handlers() {
    sigaction(SIGINT, &previous_int, nullptr);
    sigaction(SIGTERM, &previous_term, nullptr);
}

// A duration the game asks for, in seconds: none for a negative one (or
// not a number), at most an hour.
double sane_seconds(double s) { return s > 0 ? std::min(s, 3600.0) : 0.0; }

std::chrono::steady_clock::duration as_duration(double seconds) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

int ceil_ms(std::chrono::steady_clock::duration d) {
    using namespace std::chrono;
    return static_cast<int>(ceil<milliseconds>(d).count());
}

}  // namespace

// --- the sound generator ---------------------------------------------------

// Sounds wait in a queue of segments that the audio callback plays one
// after another, counting the samples it has delivered; a sound call knows
// its sound has been played when that count reaches the end of its last
// segment. When the queue is empty the callback delivers silence and the
// count stands still.
struct SdlHost::Audio {
    struct Segment {
        double frequency;     // Hz; 0 (or beyond what the rate can carry) is a rest
        std::int64_t length;  // samples
        Voice voice;
    };

    SDL_AudioDeviceID device = 0;
    int rate = 48000;
    // The tune voice's low-pass, a one-pole filter at about 3.3 kHz.
    double smoothing = 0.35;
    // Pushed when the last waiting sound has been delivered, to wake the
    // game at once from its wait for it.
    Uint32 wake_event = 0;

    // Guarded by the device lock, which SDL holds while the callback runs.
    std::deque<Segment> queue;
    std::int64_t position = 0;   // samples of the front segment delivered
    std::int64_t delivered = 0;  // samples of sound delivered since the start
    // The callback's own state.
    double phase = 0;
    double smoothed = 0;
    // `delivered` as of the end of the last callback, for waiting without
    // the lock.
    std::atomic<std::int64_t> delivered_so_far{0};

    // Edges fade in and out over this long, so that no sound starts or
    // stops with a click.
    std::int64_t ramp() const { return rate / 1000 + 1; }

    static void SDLCALL callback(void* user, Uint8* stream, int bytes) {
        auto& a = *static_cast<Audio*>(user);
        auto* out = reinterpret_cast<float*>(stream);
        const int count = bytes / static_cast<int>(sizeof(float));
        const bool sounding = !a.queue.empty();
        for (int i = 0; i < count; ++i) out[i] = a.next_sample();
        a.delivered_so_far.store(a.delivered, std::memory_order_release);
        if (sounding && a.queue.empty() && a.wake_event != 0) {
            SDL_Event e{};
            e.type = a.wake_event;
            SDL_PushEvent(&e);
        }
    }

    // The correction that takes the sharp corners off a square wave's edges
    // (a polynomial band-limited step), so that high tones do not alias into
    // a rough noise.
    static double blep(double t, double dt) {
        if (t < dt) {
            t /= dt;
            return t + t - t * t - 1;
        }
        if (t > 1 - dt) {
            t = (t - 1) / dt;
            return t * t + t + t + 1;
        }
        return 0;
    }

    float next_sample() {
        if (queue.empty()) {
            smoothed *= 0.9;
            return static_cast<float>(smoothed);
        }
        Segment& s = queue.front();
        const std::int64_t k = position;
        double value = 0;
        if (s.frequency > 0 && s.frequency < rate / 2.0) {
            const double dt = s.frequency / rate;
            double square = phase < 0.5 ? 1.0 : -1.0;
            square += blep(phase, dt);
            square -= blep(std::fmod(phase + 0.5, 1.0), dt);
            phase += dt;
            if (phase >= 1) phase -= 1;
            const double edge = static_cast<double>(std::min(ramp(), std::max<std::int64_t>(s.length / 2, 1)));
            const double fade = std::min({1.0, (k + 1) / edge, (s.length - k) / edge});
            if (s.voice == Voice::beeper) {
                // The beeper: a plain square wave at one level.
                value = 0.25 * fade * square;
            } else {
                // The tune voice: the square wave rounded off by a gentle
                // low-pass, with a quick attack that settles to a softer
                // level, and a longer release so that repeated notes part.
                const double t = static_cast<double>(k) / rate;
                const double left = static_cast<double>(s.length - k) / rate;
                const double attack = std::min(1.0, t / 0.004);
                const double release = std::min(1.0, left / 0.012);
                const double level = 0.6 + 0.4 * std::exp(-t / 0.08);
                value = 0.3 * std::min({fade, attack, release}) * level * square;
            }
        }
        if (s.voice == Voice::tune) {
            smoothed += smoothing * (value - smoothed);
            value = smoothed;
        } else {
            smoothed = value;
        }
        if (++position >= s.length) {
            queue.pop_front();
            position = 0;
            phase = 0;
        }
        ++delivered;
        return static_cast<float>(value);
    }

    // Queues the segments and returns the delivered count at which the last
    // one will have been played.
    std::int64_t enqueue(const std::vector<Segment>& segments) {
        SDL_LockAudioDevice(device);
        for (const Segment& s : segments)
            if (s.length > 0) queue.push_back(s);
        std::int64_t end = delivered - position;
        for (const Segment& s : queue) end += s.length;
        SDL_UnlockAudioDevice(device);
        return end;
    }

    // Ends what is sounding within 15 ms, through the voice's own fade out
    // (the tune voice's release is the longer one), and drops the rest.
    void cut() {
        const std::int64_t tail = rate * 15 / 1000;
        SDL_LockAudioDevice(device);
        if (!queue.empty()) {
            queue.front().length = std::min(queue.front().length, position + tail);
            queue.erase(queue.begin() + 1, queue.end());
        }
        SDL_UnlockAudioDevice(device);
    }
};

// --- opening and closing -----------------------------------------------------

SdlHost::SdlHost(int scale) : frame_(static_cast<std::size_t>(Display::width) * Display::height, 0) {
    // SIGINT and SIGTERM are the quit key from the first moment on. SDL
    // would turn them into a quit event that only the next look at the event
    // queue sees; our own handlers set the quit key at once.
    install_signal_handlers();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    try {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) throw WindowError(SDL_GetError());
        // With no display at all SDL falls back to a driver that draws into
        // memory: the game would run unseen. Those drivers only when asked
        // for.
        const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if ((driver == "offscreen" || driver == "dummy") && !SDL_getenv("SDL_VIDEODRIVER"))
            throw WindowError("no display (DISPLAY or WAYLAND_DISPLAY is not set or cannot be reached)");
        open_window(scale);
    } catch (...) {
        close();
        restore_signal_handlers();
        throw;
    }
    open_audio();
    present();
}

SdlHost::~SdlHost() {
    restore_signal_handlers();
    close();
}

void SdlHost::open_window(int scale) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        while (scale > 1 && (Display::width * scale > usable.w || Display::height * scale > usable.h)) --scale;
    scale = std::max(scale, 1);
    window_ = SDL_CreateWindow("kupra2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Display::width * scale,
                               Display::height * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) throw WindowError(SDL_GetError());
    SDL_SetWindowMinimumSize(window_, Display::width, Display::height);
    // No vsync: presents are paced by the game's own calls and capped at 60
    // a second, and a present must never block the game.
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) throw WindowError(SDL_GetError());
    // The 640x400 picture is scaled by a whole number only, centred, with
    // black borders, so every pixel stays a sharp square block.
    SDL_RenderSetLogicalSize(renderer_, Display::width, Display::height);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, Display::width,
                                 Display::height);
    if (!texture_) throw WindowError(SDL_GetError());
    // The frame carries no alpha; it replaces what is under it.
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    SDL_UpdateTexture(texture_, nullptr, frame_.data(), Display::width * 4);
}

void SdlHost::open_audio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    // SDL's dummy driver paces its callback with whole-millisecond sleeps,
    // which runs fast; with no real device the game keeps time on the clock.
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::string_view(driver) == "dummy") {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    auto audio = std::make_unique<Audio>();
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    // About 5 ms a callback: a sound call returns at the end of the callback
    // that delivers its last sample, and the next sound starts with the next
    // callback, so this is the grain of short tones.
    want.samples = 256;
    want.callback = &Audio::callback;
    want.userdata = audio.get();
    audio->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio->device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    audio->rate = have.freq;
    audio->smoothing = 1 - std::exp(-2 * std::numbers::pi * 3300.0 / have.freq);
    audio->wake_event = SDL_RegisterEvents(1);
    if (audio->wake_event == static_cast<Uint32>(-1)) audio->wake_event = 0;
    audio_ = std::move(audio);
    SDL_PauseAudioDevice(audio_->device, 0);
}

void SdlHost::close() {
    if (audio_) SDL_CloseAudioDevice(audio_->device);
    audio_.reset();
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    SDL_Quit();
}

// --- the screen ------------------------------------------------------------

int SdlHost::ms_to_present() const {
    if (!repaint_ && (!screen_ || screen_->generation() == presented_generation_)) return -1;
    const auto now = Clock::now();
    return now >= next_present_ ? 0 : ceil_ms(next_present_ - now);
}

void SdlHost::present_if_due() {
    if (ms_to_present() == 0) present();
}

void SdlHost::present() {
    if (screen_) {
        compose_frame(*screen_, frame_.data());
        SDL_UpdateTexture(texture_, nullptr, frame_.data(), Display::width * 4);
        presented_generation_ = screen_->generation();
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    repaint_ = false;
    next_present_ = Clock::now() + frame_interval;
}

void SdlHost::toggle_fullscreen() {
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    repaint_ = true;
}

// --- events and keys -------------------------------------------------------

void SdlHost::pump_events(int ms) {
    SDL_Event e;
    if (ms > 0 ? SDL_WaitEventTimeout(&e, ms) : SDL_PollEvent(&e)) {
        do handle(e);
        while (SDL_PollEvent(&e));
    }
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
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESTORED: repaint_ = true; break;
                default: break;
            }
            break;
        case SDL_KEYDOWN: handle_key(e.key); break;
        default: break;
    }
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
    // F11 and Alt+Enter switch between the window and the full screen.
    if (sc == SDL_SCANCODE_F11 || ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT))) {
        if (!key.repeat) toggle_fullscreen();
        return;
    }
    // A held key repeats, as the machine's keyboard did; each repeat is one
    // more key.
    std::string k = key_string_for(sc, mod);
    if (!k.empty() && keys_.size() < max_waiting_keys) keys_.push_back(std::move(k));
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
    pump_events(0);
    if (keys_.empty()) {
        // An empty poll rests about a millisecond (less when an event comes)
        // instead of returning at once: the game waits for keys by polling
        // in a tight loop, which would otherwise burn a whole core. It also
        // gives the game's "200 polls to throw away typed-ahead keys" about
        // a fifth of a second, roughly the pace of polling on the old
        // machine.
        pump_events(1);
    }
    present_if_due();
    if (keys_.empty()) return {};
    std::string k = std::move(keys_.front());
    keys_.pop_front();
    return k;
}

// --- waiting: sounds, pace, the last screen ---------------------------------

void SdlHost::wait_until(Clock::time_point deadline, const std::function<bool()>& done, bool stop_on_quit) {
    for (;;) {
        present_if_due();
        if ((stop_on_quit && quit_pending()) || (done && done())) return;
        const auto now = Clock::now();
        if (now >= deadline) return;
        int ms = std::clamp(ceil_ms(deadline - now), 1, max_rest_ms);
        if (const int p = ms_to_present(); p >= 0) ms = std::clamp(p, 1, ms);
        pump_events(ms);
    }
}

void SdlHost::play(const std::vector<Sound>& sounds) {
    const auto start = Clock::now();
    double total = 0;
    for (const Sound& s : sounds) total += sane_seconds(s.seconds);
    const auto length = as_duration(total);
    if (!audio_) {
        wait_until(start + length, {});
        return;
    }
    std::vector<Audio::Segment> segments;
    for (const Sound& s : sounds)
        segments.push_back({s.frequency, std::llround(sane_seconds(s.seconds) * audio_->rate), s.voice});
    const std::int64_t end = audio_->enqueue(segments);
    Audio& a = *audio_;
    auto played = [&a, end] { return a.delivered_so_far.load(std::memory_order_acquire) >= end; };
    wait_until(start + length + stalled_sound_slack, played);
    // The quit key came (or the device stalled): stop the sound now.
    if (!played()) a.cut();
}

void SdlHost::play_tone(int frequency, double ticks) {
    play({{static_cast<double>(frequency), ticks * seconds_per_tick, Voice::beeper}});
}

void SdlHost::beep() { play({{static_cast<double>(beep_frequency), beep_ticks * seconds_per_tick, Voice::beeper}}); }

void SdlHost::play_music(std::string_view, const std::vector<Note>& notes) {
    std::vector<Sound> sounds;
    for (const Note& n : notes) sounds.push_back({n.frequency, n.seconds, Voice::tune});
    play(sounds);
}

void SdlHost::pace(double seconds) {
    wait_until(Clock::now() + as_duration(sane_seconds(seconds)), {});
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

}  // namespace kupra2
