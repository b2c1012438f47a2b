#include "host/replay/scratch_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "platform/safe_file.h"

namespace kupra2 {

namespace {

// Where a replay's directory goes: the temporary directory the user named
// ($TMPDIR, as for any temporary file); else the system's memory file
// system (/dev/shm), where it has one; else /tmp. A replay's files live a
// moment, and a server checking replays makes and removes them for every
// score posted: on a disk's file system, finding each new file a place made
// a check cost up to half as much again as playing its game.
std::vector<std::filesystem::path> scratch_places() {
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"})
        if (const char* v = std::getenv(name); v && *v) {
            std::error_code ec;
            const std::filesystem::path named = std::filesystem::temp_directory_path(ec);
            return {ec ? std::filesystem::path("/tmp") : named};
        }
    return {"/dev/shm", "/tmp"};
}

// The directories made and not yet removed: a program that ends through
// exit() (a tool's error) runs no destructor, and they are removed as it
// exits instead. Never destroyed, so that it outlives every static
// destructor that exit runs.
struct LiveDirs {
    std::mutex m;
    std::set<std::string> paths;
};
LiveDirs& live_dirs() {
    static LiveDirs* dirs = [] {
        auto* d = new LiveDirs;
        std::atexit([] {
            LiveDirs& l = live_dirs();
            std::lock_guard lock(l.m);
            for (const std::string& p : l.paths) {
                std::error_code ec;
                std::filesystem::remove_all(p, ec);
            }
            l.paths.clear();
        });
        return d;
    }();
    return *dirs;
}

}  // namespace

ScratchDir::ScratchDir() {
    const std::vector<std::filesystem::path> places = scratch_places();
    int err = 0;
    for (const std::filesystem::path& base : places) {
        std::string tmpl = (base / "kupra2-replay-XXXXXX").string();
        if (::mkdtemp(tmpl.data())) {
            path = tmpl;
            LiveDirs& l = live_dirs();
            std::lock_guard lock(l.m);
            l.paths.insert(tmpl);
            return;
        }
        err = errno;
    }
    throw std::runtime_error("cannot make a directory for the replay in " + places.back().string() + ": " +
                             std::strerror(err));
}

void ScratchDir::put(const std::string& name, std::string_view bytes, const std::string& shown) const {
    write_file_plainly(path / name, bytes, shown);
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    LiveDirs& l = live_dirs();
    std::lock_guard lock(l.m);
    l.paths.erase(path.string());
}

}  // namespace kupra2
