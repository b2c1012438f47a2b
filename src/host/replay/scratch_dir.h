// A directory of a replay's own for the game's table, so that a replay never
// touches the player's files; removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kupra2 {

class ScratchDir {
public:
    // Made in the temporary directory the user named ($TMPDIR), else in
    // the system's memory file system (/dev/shm) where it has one, else in
    // /tmp. Throws std::runtime_error when it cannot be made.
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Writes the file `name` in the directory, whole and plainly: the
    // directory is this replay's alone and goes with it, so the write needs
    // none of the lock, the flushes to disk and the rename that keep a
    // player's own file whole (a server verifying replays makes one for
    // every score posted). A failure is a FileError naming `shown`.
    void put(const std::string& name, std::string_view bytes, const std::string& shown) const;

    std::filesystem::path path;
};

}  // namespace kupra2
