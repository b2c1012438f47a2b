// The SDL2 host's sound device: the Synth's timeline played through SDL's
// audio callback.
//
// A sound call queues its sound on the timeline and waits until the device
// has taken all of it but the last two buffers (about 11 ms at 256 samples
// a buffer). By the time those have gone out the game has queued its next
// sound, which therefore starts on the very next sample: a run of short
// tones (the overflow siren is 520 of them) lasts exactly as long as it
// should, with no gap between two tones.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>

#include "host/sdl/sdl_device.h"
#include "host/synth.h"

namespace kupra2 {

namespace {

constexpr int audio_rate = 48000;
// Samples a callback: about 5 ms, a small part of the latency from a call
// to its sound.
constexpr int audio_buffer = 256;

// ALSA's library writes its own errors on standard error while SDL looks
// for a device: a machine without sound would print a dozen lines of them.
// Its handler is set to this one in the library SDL then loads (the same
// one, already open); the program says the missing device in a line of its
// own.
extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void quieten_alsa() {
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return;  // no ALSA: nothing to quieten; left open for SDL
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&quiet_alsa);
}

}  // namespace

struct SdlDevice::Audio {
    SDL_AudioDeviceID device = 0;
    Synth synth{audio_rate};
    std::int64_t lead = 2 * audio_buffer;
    // Pushed when the device has taken the sound a call waits for, to wake
    // the game at once.
    Uint32 wake_event = 0;
    // The synth's position as of the end of the last callback, and the
    // position the waiting call needs; read and written without the lock.
    std::atomic<std::int64_t> rendered{0};
    std::atomic<std::int64_t> wake_at{std::numeric_limits<std::int64_t>::max()};
    // Where the sound the game's call waits for may return.
    std::int64_t due = 0;

    static void SDLCALL callback(void* user, Uint8* stream, int bytes) {
        auto& a = *static_cast<Audio*>(user);
        a.synth.render(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float)));
        const std::int64_t before = a.rendered.load(std::memory_order_relaxed);
        const std::int64_t now = a.synth.position();
        a.rendered.store(now, std::memory_order_release);
        const std::int64_t due = a.wake_at.load(std::memory_order_acquire);
        if (before < due && now >= due && a.wake_event != 0) {
            SDL_Event e{};
            e.type = a.wake_event;
            SDL_PushEvent(&e);
        }
    }

    // Queues the sounds and returns where the last one ends.
    std::int64_t queue(const std::vector<Sound>& sounds) {
        SDL_LockAudioDevice(device);
        std::int64_t end = synth.end();
        for (const Sound& s : sounds) end = synth.queue(s);
        SDL_UnlockAudioDevice(device);
        return end;
    }

    void cut() {
        SDL_LockAudioDevice(device);
        synth.cut();
        SDL_UnlockAudioDevice(device);
    }
};

void SdlDevice::AudioDeleter::operator()(Audio* a) const {
    if (a->device != 0) SDL_CloseAudioDevice(a->device);
    delete a;
}

void SdlDevice::open_audio() {
    quieten_alsa();
    // No device at all: the game plays silent (SDL's dummy driver, only
    // ever chosen by asking for it, is not a missing device).
    sound_missing_ = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    // SDL's dummy driver paces its callback with whole-millisecond sleeps,
    // which runs fast; with no real device the game keeps time on the clock.
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::string_view(driver) == "dummy") {
        sound_missing_ = !driver;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    std::unique_ptr<Audio, AudioDeleter> audio(new Audio);
    SDL_AudioSpec want{}, have{};
    want.freq = audio_rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = audio_buffer;
    want.callback = &Audio::callback;
    want.userdata = audio.get();
    // SDL converts for a device that wants another rate or format; the
    // callback's buffer stays as asked.
    audio->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio->device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    audio->lead = 2 * static_cast<std::int64_t>(have.samples);
    audio->synth.set_muted(settings_.muted);
    audio->synth.set_volume(settings_.volume);
    audio->wake_event = SDL_RegisterEvents(1);
    if (audio->wake_event == static_cast<Uint32>(-1)) audio->wake_event = 0;
    audio_figures_.rate = have.freq;
    audio_figures_.buffer = have.samples;
    audio_figures_.lead = static_cast<int>(audio->lead);
    audio_ = std::move(audio);
    sound_missing_ = false;
    SDL_PauseAudioDevice(audio_->device, 0);
}

void SdlDevice::close_audio() { audio_.reset(); }

void SdlDevice::toggle_mute() {
    settings_.muted = !settings_.muted;
    if (audio_) {
        SDL_LockAudioDevice(audio_->device);
        audio_->synth.set_muted(settings_.muted);
        SDL_UnlockAudioDevice(audio_->device);
    }
    SDL_SetWindowTitle(window_, settings_.muted ? "kupra2 (muted)" : "kupra2");
    notify_settings();
    message(std::string(settings_.muted ? "Sound off" : "Sound on") + (audio_ ? "" : " (there is no sound device)"));
}

void SdlDevice::change_volume(int step) {
    settings_.volume = std::clamp(settings_.volume + step, 0, 100);
    if (audio_) {
        SDL_LockAudioDevice(audio_->device);
        audio_->synth.set_volume(settings_.volume);
        SDL_UnlockAudioDevice(audio_->device);
    }
    notify_settings();
    message("Volume " + std::to_string(settings_.volume) + "%" + (settings_.muted ? " (the sound is off: F8)" : "") +
            (audio_ ? "" : " (there is no sound device)"));
}

void SdlDevice::pause_sound(bool paused) {
    if (audio_) SDL_PauseAudioDevice(audio_->device, paused ? 1 : 0);
}

bool SdlDevice::start_sound(const SoundCall& call) {
    if (!audio_) return false;
    Audio& a = *audio_;
    a.due = a.queue(call.sounds) - a.lead;
    a.wake_at.store(a.due, std::memory_order_release);
    return true;
}

SdlDevice::AudioClock SdlDevice::audio_clock() const {
    if (!audio_) return {};
    SDL_LockAudioDevice(audio_->device);
    const AudioClock c{audio_->rendered.load(std::memory_order_acquire), audio_->synth.end()};
    SDL_UnlockAudioDevice(audio_->device);
    return c;
}

bool SdlDevice::sound_played() { return !audio_ || audio_->rendered.load(std::memory_order_acquire) >= audio_->due; }

void SdlDevice::sound_ended(const SoundCall&, bool played) {
    if (!audio_) return;
    audio_->wake_at.store(std::numeric_limits<std::int64_t>::max(), std::memory_order_release);
    // The quit key came (or the device stalled): stop the sound now.
    if (!played) audio_->cut();
}

}  // namespace kupra2
