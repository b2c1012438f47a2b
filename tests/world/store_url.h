// The store the world table's tests run against: a fresh SQLite file by
// default; KUPRA2_TEST_STORE names another, as a URL in which "{name}" is
// replaced by a name of the test's own (say
// postgresql://127.0.0.1:5432/{name}), and KUPRA2_TEST_STORE_SETUP, when
// set, is a command run with that URL as its argument before the test uses
// it (to create the database, say).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace kupra2::world::testing {

inline std::string test_store_url(const std::string& name, const std::filesystem::path& scratch) {
    const char* form = std::getenv("KUPRA2_TEST_STORE");
    std::string unique = name + "_" + std::to_string(::getpid());
    for (char& c : unique)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : '_';
    if (!form || !*form) return "sqlite:" + (scratch / (unique + ".db")).string();
    std::string url = form;
    for (std::size_t at; (at = url.find("{name}")) != std::string::npos;) url.replace(at, 6, unique);
    if (const char* setup = std::getenv("KUPRA2_TEST_STORE_SETUP"); setup && *setup) {
        const std::string command = std::string(setup) + " '" + url + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("store setup failed: " + command);
    }
    return url;
}

// A scratch folder removed at the end.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag) {
        std::string tmpl = (std::filesystem::temp_directory_path() / ("kupra2-" + tag + "-XXXXXX")).string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// $TMPDIR pointed into DIR/tmp while it lives, and back as it goes: the
// directories in which the servers a test starts replay the scores then go
// with the test's own, also when a test kills a server in the middle of a
// check.
class ServersTmpdir {
public:
    explicit ServersTmpdir(const std::filesystem::path& dir) {
        if (const char* v = std::getenv("TMPDIR")) before_ = v;
        std::filesystem::create_directory(dir / "tmp");
        ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    }
    ~ServersTmpdir() {
        if (before_)
            ::setenv("TMPDIR", before_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    ServersTmpdir(const ServersTmpdir&) = delete;
    ServersTmpdir& operator=(const ServersTmpdir&) = delete;

private:
    std::optional<std::string> before_;
};

}  // namespace kupra2::world::testing
