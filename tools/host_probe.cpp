// kupra2-probe: the window host measured on its own.
//   kupra2-probe sounds  plays a beep, a long tone, a tune and the overflow
//                        siren (through the game's own full-top-row routine),
//                        a rest of 0.3 s between them, printing how long each
//                        call took against the sound's length; then ends.
//   kupra2-probe game    the game as kupra2 plays it; at the end prints how
//                        long keys took from their event to the screen.
// With SDL_AUDIODRIVER=disk the sounds go to a file, to be looked at sample
// by sample (the audio test does that).
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/command_line.h"
#include "game/driver.h"
#include "game/main_loop.h"
#include "game/start_up.h"
#include "host/sdl/sdl_host.h"
#include "platform/platform.h"
#include "play/piece_drop.h"
#include "process_start.h"

namespace {

using namespace kupra2;
using Clock = std::chrono::steady_clock;

// Runs a sound call and prints how long it took on the clock and on the
// sound device: the samples the device had taken when the call began and
// when it returned, and where the call's sounds end on the timeline.
template <class F>
void timed(SdlHost& host, const char* what, double expected_seconds, F&& call) {
    const SdlDevice::AudioClock before = host.device().audio_clock();
    const auto start = Clock::now();
    call();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const SdlDevice::AudioClock after = host.device().audio_clock();
    std::cout << what << ": sound " << expected_seconds << " s, call " << took << " s, samples " << before.taken << " "
              << after.taken << " " << after.queued_end << "\n";
}

int sounds(SdlHost& host) {
    const SdlDevice::AudioFigures& f = host.audio_figures();
    std::cout << "audio: " << f.rate << " Hz, " << f.buffer << " samples a buffer, calls return " << f.lead
              << " samples before the end\n";
    Platform pf(host, ".");
    Game g(pf);
    try {
        prepare_game_screen(g);
        start_round(g);
        pf.on_quit_key([] {});
        pf.pace(0.3);
        timed(host, "beep", beep_ticks * seconds_per_tick, [&] { pf.beep(); });
        pf.pace(0.3);
        timed(host, "tone", 10 * seconds_per_tick, [&] { pf.play_tone(1000, 10); });
        pf.pace(0.3);
        timed(host, "tune", 7 * 60.0 / 250, [&] { pf.play_music("T250O4CDEFGAB"); });
        pf.pace(0.3);
        // A full field: the overflow picture and its siren of 520 tones, then
        // the four rows left settle two rows down, a beep for each of the 12
        // moves, straight after the siren.
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 6; ++i)
                pf.gfx.put_block({double(i), double(j)},
                                 (i + j) % 2 ? g.s.pictures.player_face : g.s.pictures.computer_face);
        timed(host, "siren", (520 * 0.1 + 12 * beep_ticks) * seconds_per_tick, [&] { check_full_top_row(g); });
        pf.pace(0.3);
    } catch (const QuitKey&) {
        return 1;
    }
    return 0;
}

int game(SdlHost& host) {
    Platform pf(host, ".");
    Game g(pf);
    const RunEnd end = run_program(pf, g);
    const HostKernel::Figures& f = host.figures();
    std::cerr << "keys shown: " << f.keys_shown;
    if (f.keys_shown > 0)
        std::cerr << ", from the key's event to the screen: mean " << f.key_to_screen_total * 1000 / f.keys_shown
                  << " ms, longest " << f.key_to_screen_max * 1000 << " ms";
    std::cerr << "\n";
    // The first picture, counted from the start of the process.
    if (f.first_picture >= 0) {
        const double since_picture = host.device().now() - f.first_picture;
        std::cerr << "first picture: " << (seconds_since_process_start() - since_picture) * 1000
                  << " ms after the start\n";
    }
    // The most memory the process held.
    std::cerr << "peak resident memory:" << peak_resident_memory() << "\n";
    return end.kind == RunEnd::file_error ? 1 : end.exit_status;
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = kupra2::cli;
    CLI::App app("The window host measured: its sounds sample by sample, or its keys' way to\nthe screen.",
                 "kupra2-probe");
    const std::vector<cli::Status> statuses = {{0, "measured"},
                                               {1, "the window cannot open, or the game failed"},
                                               {cli::usage_status, "a mistake on the command line"}};
    cli::describe(app, {"kupra2-probe sounds | game"}, "", statuses);
    app.require_subcommand(1);
    cli::describe(*app.add_subcommand("sounds", "the sounds, sample by sample"), {"kupra2-probe sounds"}, "", statuses);
    cli::describe(*app.add_subcommand("game", "the keys' way to the screen"), {"kupra2-probe game"}, "", statuses);
    if (const auto status = cli::parse(app, argc, argv)) return *status;
    const std::string mode = app.get_subcommands().front()->get_name();
    try {
        SdlHost host;
        return mode == "sounds" ? sounds(host) : game(host);
    } catch (const WindowError& e) {
        std::cerr << "kupra2-probe: cannot open the window: " << e.what() << "\n";
        return 1;
    }
}
