// The browser host: keys, waits, the picture and the files. The page's side
// of each call is in web_library.js.
#include "host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/web/web_keys.h"
#include "platform/clock.h"
#include "platform/number_format.h"
#include "platform/record_file.h"

extern "C" {
// Waits up to ms milliseconds; a key press, the quit key or a request of
// the page ends the wait early.
void kupra2_web_wait(double ms);
// Takes the oldest queued key press: its KeyboardEvent.code into `code`,
// its time, and Shift (1), Caps Lock (2) and Ctrl (4) in `mods`. 0 when
// none waits.
int kupra2_web_next_key(char* code, int size, double* time, int* mods);
int kupra2_web_take_restart(void);
// Puts rows [first, first + count) of the 640x400 RGBA picture on the canvas.
void kupra2_web_present(const std::uint32_t* rgba, int first, int count);
// The audio clock's sample rate once sound may play, else 0.
int kupra2_web_audio_rate(void);
double kupra2_web_audio_time(void);
// Schedules a block of samples at `when`; a provisional one may be called
// back (by its id) until it starts.
void kupra2_web_audio_play(const float* samples, int count, double when, double id, int provisional);
void kupra2_web_audio_call_back(double id);
void kupra2_web_audio_silence(void);
void kupra2_web_sound_done(const char* what, double begin, double end, double called, double returned, int audible);
// The game's files in the browser's storage; each writes into `error` the
// empty text, or what failed.
void kupra2_web_file_lock(const char* name, char* error, int size);
void kupra2_web_file_unlock(const char* name);
void kupra2_web_file_refresh(const char* name, char* error, int size);
void kupra2_web_file_store(const char* name, const char* bytes, int length, char* error, int size);
// A game in progress or a result not yet saved: the page asks before it
// is left.
void kupra2_web_playing(int playing);
void kupra2_web_figure(const char* name, double value);
}

namespace kupra2 {

namespace {

// A poll that finds no key rests a millisecond, so that the game's "throw
// away 200 polls" lasts about a fifth of a second, as on the machine. After
// that many empty polls in a row with nothing drawn or played in between,
// the player is thinking: the polls rest a frame, which a key still ends at
// once.
constexpr long polls_before_long_rest = 200;
constexpr double short_rest_ms = 1;
constexpr double long_rest_ms = 16;
// At most 60 pictures a second; the effect of a key goes out at once.
constexpr double frame_ms = 1000.0 / 60;
// A sound clock that stops (a page in the background) must not hang the
// game: a sound call gives up this long after its sound should have ended.
constexpr double stalled_sound_slack_ms = 500;

constexpr std::size_t frame_pixels = static_cast<std::size_t>(Display::width) * Display::height;

double now_ms() { return emscripten_get_now(); }

double sane_seconds(double s) { return s > 0 ? std::min(s, 3600.0) : 0.0; }

}  // namespace

WebHost::WebHost() : frame_(frame_pixels, 0), shown_(frame_pixels, 0), rgba_(frame_pixels, 0xFF000000u) {}

void WebHost::start_run() {
    take_keys();
    keys_ = {};
    quit_ = false;
    log_.clear();
    presented_generation_ = ~std::uint64_t{0};
    kupra2_web_playing(0);
}

void WebHost::game_started(const GameStart&) { kupra2_web_playing(1); }

// --- keys ----------------------------------------------------------------------

void WebHost::take_keys() {
    char code[32];
    double time = 0;
    int mods = 0;
    while (kupra2_web_next_key(code, sizeof code, &time, &mods)) {
        if (is_quit_key(code, (mods & 4) != 0)) {
            if (!quit_) log_.quit();
            quit_ = true;
            continue;
        }
        std::string key = key_string_for_code(code, (mods & 1) != 0, (mods & 2) != 0);
        // A held key repeats, as the machine's keyboard did: the page queues
        // each repeat the browser sends.
        keys_.push(std::move(key), time);
    }
}

bool WebHost::quit_pending() {
    take_keys();
    return quit_;
}

std::string WebHost::poll_key() {
    take_keys();
    // A poll straight after a pace (the title menu's colour step) has had
    // its rest.
    if (keys_.empty() && !paced_)
        rest(keys_.idle_polls() >= polls_before_long_rest ? long_rest_ms : short_rest_ms);
    paced_ = false;
    std::string key = keys_.take(screen_ ? screen_->generation() : 0);
    log_.poll(key);
    return key;
}

// --- waits ---------------------------------------------------------------------------

void WebHost::service() {
    if (kupra2_web_take_restart()) throw HostStop{HostStop::Reason::restart};
    if (ms_to_present() == 0) present();
    feed_sound();
}

void WebHost::rest(double ms) {
    service();
    ms = std::min(ms, ms_to_feed());
    if (const double p = ms_to_present(); p >= 0) ms = std::min(ms, p);
    if (ms > 0) kupra2_web_wait(ms);
    take_keys();
    service();
}

void WebHost::pace(double seconds) {
    keys_.reset_idle();
    const double length = sane_seconds(seconds) * 1000;
    const double deadline = now_ms() + length;
    // A long pace (the title menu's colour step) gives way to a waiting key,
    // which the game's next poll takes; a short one (a falling piece's step)
    // is over within the frame anyway.
    const bool yields = length > frame_ms;
    for (;;) {
        take_keys();
        const double left = deadline - now_ms();
        if (quit_pending() || left <= 0 || (yields && !keys_.empty())) break;
        rest(left);
    }
    service();
    paced_ = true;
}

void WebHost::hold_final_screen() {
    // The page keeps the last screen in view; the credits go out now, with
    // the end of any sound still playing.
    show_now();
    while (sound_ && sound_->pending()) rest(ms_to_feed());
}

std::string WebHost::today() { return host_today(); }

// --- the picture ------------------------------------------------------------------

// Ms until the next picture is due; 0 when it is due now, -1 when the
// screen has not changed.
double WebHost::ms_to_present() const {
    if (!screen_ || screen_->generation() == presented_generation_) return -1;
    if (keys_.key_unshown()) return 0;
    return std::max(0.0, next_present_ - now_ms());
}

void WebHost::show_now() {
    if (screen_) present();
}

void WebHost::present() {
    const double now = now_ms();
    next_present_ = now + frame_ms;
    if (!screen_) return;
    compose_frame(*screen_, frame_.data());
    const bool whole = presented_generation_ == ~std::uint64_t{0};
    presented_generation_ = screen_->generation();
    // The rows that changed, found and converted in one pass (the C
    // library's memcmp goes byte by byte here).
    int first = Display::height, last = 0;
    for (int y = 0; y < Display::height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * Display::width;
        bool changed = whole;
        for (int x = 0; x < Display::width; ++x) {
            const std::uint32_t p = frame_[row + x];  // 0xRRGGBB
            if (p == shown_[row + x] && !whole) continue;
            changed = true;
            shown_[row + x] = p;
            // The canvas's bytes are R, G, B, A in memory order.
            rgba_[row + x] = 0xFF000000u | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
        }
        if (changed) {
            first = std::min(first, y);
            last = y + 1;
        }
    }
    if (first >= last) return;
    kupra2_web_present(rgba_.data(), first, last - first);
    if (!first_picture_shown_ && std::any_of(frame_.begin(), frame_.end(), [](std::uint32_t p) { return p != 0; })) {
        first_picture_shown_ = true;
        kupra2_web_figure("firstPicture", now);
    }
    if (keys_.key_unshown()) {
        kupra2_web_figure("keyToCanvas", now - keys_.unshown_arrived());
        keys_.shown();
    }
}

// --- sound ----------------------------------------------------------------------------

void WebHost::start_sound_if_allowed() {
    if (sound_) return;
    if (const int rate = kupra2_web_audio_rate(); rate > 0) sound_.emplace(rate);
}

void WebHost::feed_sound() {
    if (!sound_ || !sound_->pending()) return;
    const SoundScheduler::Batch batch = sound_->pump(kupra2_web_audio_time());
    for (std::uint64_t id : batch.called_back) kupra2_web_audio_call_back(static_cast<double>(id));
    for (const SoundScheduler::Block& b : batch.blocks)
        kupra2_web_audio_play(b.samples.data(), static_cast<int>(b.samples.size()), b.when, static_cast<double>(b.id),
                              b.provisional);
}

double WebHost::ms_to_feed() const {
    if (!sound_) return std::numeric_limits<double>::infinity();
    const double d = sound_->pump_deadline();
    if (std::isinf(d)) return d > 0 ? d : 0.0;
    return std::max(0.0, (d - kupra2_web_audio_time()) * 1000);
}

void WebHost::play(const std::vector<SoundScheduler::Sound>& sounds, const std::string& what) {
    keys_.reset_idle();
    double total = 0;
    for (const auto& s : sounds) total += sane_seconds(s.seconds);
    const double start = now_ms();
    const double give_up = start + total * 1000 + stalled_sound_slack_ms;
    start_sound_if_allowed();
    if (!sound_) {
        // No sound yet: the sound keeps its length in silence.
        const double end = start + total * 1000;
        for (double left = end - now_ms(); left > 0 && !quit_pending(); left = end - now_ms()) rest(left);
        kupra2_web_sound_done(what.c_str(), start / 1000, end / 1000, start / 1000, now_ms() / 1000, 0);
        return;
    }
    const double called = kupra2_web_audio_time();
    const std::int64_t begin = sound_->end();
    const std::int64_t end = sound_->queue(sounds);
    feed_sound();
    bool played = false;
    for (;;) {
        const double t = kupra2_web_audio_time();
        if (t >= sound_->return_time(end)) {
            played = true;
            break;
        }
        if (quit_pending() || now_ms() >= give_up) break;
        rest(std::max(1.0, (sound_->return_time(end) - t) * 1000));
    }
    const double returned = kupra2_web_audio_time();
    kupra2_web_sound_done(what.c_str(), sound_->time_of(begin), sound_->time_of(end), called, returned, 1);
    // The quit key came (or the clock stopped): the sound stops now.
    if (!played) {
        sound_->cut();
        kupra2_web_audio_silence();
    }
}

void WebHost::play_tone(int frequency, double ticks) {
    play({{static_cast<double>(frequency), ticks * seconds_per_tick, SoundVoice::beeper}},
         "tone " + std::to_string(frequency) + " " + shortest_decimal(ticks));
}

void WebHost::beep() {
    play({{static_cast<double>(beep_frequency), beep_ticks * seconds_per_tick, SoundVoice::beeper}}, "beep");
}

void WebHost::play_music(std::string_view text, const std::vector<Note>& notes) {
    std::vector<SoundScheduler::Sound> sounds;
    for (const Note& n : notes) sounds.push_back({n.frequency, n.seconds, SoundVoice::tune});
    play(sounds, "music " + std::string(text));
}

// --- the files -----------------------------------------------------------------------

namespace {

// One call to the page's storage; its report is the game's file error.
template <typename Call>
void storage_call(const std::string& name, Call call) {
    char error[512] = "";
    call(error, static_cast<int>(sizeof error));
    if (error[0]) throw FileError(name, error);
}

}  // namespace

void WebHost::file_to_read(const std::string& name) {
    storage_call(name, [&](char* e, int n) { kupra2_web_file_refresh(name.c_str(), e, n); });
}

void WebHost::file_locked(const std::string& name) {
    storage_call(name, [&](char* e, int n) { kupra2_web_file_lock(name.c_str(), e, n); });
}

void WebHost::file_unlocked(const std::string& name) { kupra2_web_file_unlock(name.c_str()); }

void WebHost::file_saved(const std::string& name, const std::optional<std::string>&, const std::string& after) {
    storage_call(name, [&](char* e, int n) {
        kupra2_web_file_store(name.c_str(), after.data(), static_cast<int>(after.size()), e, n);
    });
    // The game's result is kept: the page may be left without a question.
    kupra2_web_playing(0);
}

}  // namespace kupra2
