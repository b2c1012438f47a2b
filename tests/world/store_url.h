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

}  // namespace kupra2::world::testing
