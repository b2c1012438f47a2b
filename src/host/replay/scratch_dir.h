// A directory of a replay's own for the game's table, so that a replay never
// touches the player's files; removed with everything in it at the end.
#pragma once

#include <filesystem>

namespace kupra2 {

class ScratchDir {
public:
    // Made in the system's temporary directory ($TMPDIR). Throws
    // std::runtime_error when it cannot be made.
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path path;
};

}  // namespace kupra2
