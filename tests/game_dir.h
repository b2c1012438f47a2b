// A fresh game directory for one test, with the headless host and the game
// on it; removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "host/headless/headless_host.h"
#include "platform/platform.h"

namespace kupra2 {

template <class HostType = HeadlessHost>
struct BasicGameDir {
    BasicGameDir() : dir(make_dir()), pf(host, dir), g(pf) {
        // A routine that waits for a key it never gets ends the test
        // instead of hanging it.
        host.max_polls = 100000;
    }
    ~BasicGameDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    BasicGameDir(const BasicGameDir&) = delete;
    BasicGameDir& operator=(const BasicGameDir&) = delete;

    std::string read_bytes(const std::string& name = "KUPRA_2.DAT") const {
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void write_bytes(const std::string& bytes, const std::string& name = "KUPRA_2.DAT") const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        return names;
    }

    static std::filesystem::path make_dir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kupra2-front-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary directory");
        return tmpl;
    }

    std::filesystem::path dir;
    HostType host;
    Platform pf;
    Game g;
};

using GameDir = BasicGameDir<>;

}  // namespace kupra2
