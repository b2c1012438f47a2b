// kupra2-bare-window: the least an SDL2 program does to show the game's
// window, as a baseline for the window's figures. It opens a window of the
// same size and with the same renderer as the game's window host (SDL's
// software renderer drawing into the window's own pixels, a 640x400 frame
// scaled up by whole numbers), presents one picture, and then waits for
// events with the rest the host takes while the player thinks. When SDL's
// sound driver is set to a real one (not "dummy"), it also keeps a sound
// device of the game's format playing silence, as the game's host does.
//
// It prints, on standard error, when the picture was presented (from the
// start of the process) and, when it ends (a key, a close of the window,
// SIGINT or SIGTERM), the peak resident memory.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string_view>
#include <vector>

#include "process_start.h"

namespace {

// The game's frame, the size its window opens at, and the rest of its idle
// polls while the player thinks (a 60th of a second, which the game's wait
// rounds up to whole milliseconds as SDL takes them).
constexpr int frame_width = 640, frame_height = 400;
constexpr int window_scale = 2;
constexpr int idle_rest_ms = 17;
// The game's sound device: 48 kHz, one channel of floats, 256 samples.
constexpr int audio_rate = 48000;
constexpr int audio_buffer = 256;

void silence(void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<std::size_t>(len)); }

}  // namespace

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::cerr << "kupra2-bare-window: " << SDL_GetError() << "\n";
        return 1;
    }
    if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    int scale = window_scale;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        while (scale > 1 && (frame_width * scale > usable.w || frame_height * scale > usable.h)) --scale;
    SDL_Window* window = SDL_CreateWindow("kupra2 bare window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          frame_width * scale, frame_height * scale,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                                        frame_width, frame_height)
                                    : nullptr;
    if (!texture) {
        std::cerr << "kupra2-bare-window: " << SDL_GetError() << "\n";
        SDL_Quit();
        return 1;
    }

    SDL_AudioDeviceID audio = 0;
    const char* audio_driver = SDL_getenv("SDL_AUDIODRIVER");
    if (audio_driver && std::string_view(audio_driver) != "dummy" && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{}, have{};
        want.freq = audio_rate;
        want.format = AUDIO_F32SYS;
        want.channels = 1;
        want.samples = audio_buffer;
        want.callback = silence;
        audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (audio) SDL_PauseAudioDevice(audio, 0);
    }

    // One picture: bands of colour, so that it is not all black.
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(frame_width) * frame_height);
    for (int y = 0; y < frame_height; ++y)
        std::fill_n(frame.begin() + y * frame_width, frame_width, 0x102030u * (1 + y / 50));
    SDL_UpdateTexture(texture, nullptr, frame.data(), frame_width * 4);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    const int s = std::max(1, std::min(w / frame_width, h / frame_height));
    const SDL_Rect picture{(w - frame_width * s) / 2, (h - frame_height * s) / 2, frame_width * s, frame_height * s};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &picture);
    SDL_RenderPresent(renderer);
    SDL_UpdateWindowSurface(window);
    std::cerr << "first picture: " << kupra2::seconds_since_process_start() * 1000 << " ms after the start\n";

    for (bool done = false; !done;) {
        SDL_Event e;
        if (!SDL_WaitEventTimeout(&e, idle_rest_ms)) continue;
        do {
            if (e.type == SDL_QUIT || e.type == SDL_KEYDOWN ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                done = true;
        } while (SDL_PollEvent(&e));
    }
    std::cerr << "peak resident memory:" << kupra2::peak_resident_memory() << "\n";
    if (audio) SDL_CloseAudioDevice(audio);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
