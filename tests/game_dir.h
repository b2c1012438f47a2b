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

#include "headless_game.h"

namespace kupra2 {

// The directory, made before the game that keeps its files there.
struct TempGameDir {
    std::filesystem::path dir = make_dir();

    static std::filesystem::path make_dir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kupra2-front-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary directory");
        return tmpl;
    }
};

template <class HostType = HeadlessHost>
struct BasicGameDir : TempGameDir, BasicHeadlessGame<HostType> {
    using BasicHeadlessGame<HostType>::host;
    using BasicHeadlessGame<HostType>::pf;
    using BasicHeadlessGame<HostType>::g;

    BasicGameDir() : BasicHeadlessGame<HostType>(dir) {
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
};

using GameDir = BasicGameDir<>;

}  // namespace kupra2
