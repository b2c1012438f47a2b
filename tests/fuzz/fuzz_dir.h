// A scratch directory for one fuzz process, under the temporary directory
// (TMPDIR). libFuzzer ends the process without running exit handlers, so
// scripts/fuzz points TMPDIR into its own scratch directory and clears it.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kupra2 {

inline const std::filesystem::path& fuzz_dir() {
    static const std::filesystem::path dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kupra2-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        return std::filesystem::path(tmpl);
    }();
    return dir;
}

inline void write_fuzz_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(fuzz_dir() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
}

}  // namespace kupra2
