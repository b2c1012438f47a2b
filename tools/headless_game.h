// A game on the headless host, as the tests and the tools run one: the
// host, the platform on it with its record files in a directory, and the
// game; what the program prints (the credits) is kept in `output`.
#pragma once

#include <filesystem>
#include <sstream>
#include <utility>

#include "core/game_state.h"
#include "game/driver.h"
#include "host/headless/headless_host.h"
#include "platform/platform.h"

namespace kupra2 {

template <class HostType = HeadlessHost>
struct BasicHeadlessGame {
    // The host is made from `host_args` (a key script, or nothing).
    template <class... HostArgs>
    explicit BasicHeadlessGame(std::filesystem::path dir = ".", HostArgs&&... host_args)
        : host(std::forward<HostArgs>(host_args)...), pf(host, std::move(dir)), g(pf) {
        pf.set_output(output);
    }
    BasicHeadlessGame(const BasicHeadlessGame&) = delete;
    BasicHeadlessGame& operator=(const BasicHeadlessGame&) = delete;

    // Runs the program from start_game on, as the driver loop does.
    RunEnd run(const RunOptions& options = {}) { return run_program(pf, g, options); }

    HostType host;
    Platform pf;
    Game g;
    std::ostringstream output;
};

using HeadlessGame = BasicHeadlessGame<>;

}  // namespace kupra2
