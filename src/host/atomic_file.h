// Writing a file whole: into a new file beside it, flushed to disk, which
// then replaces it, so that a failure at any step leaves the old file as it
// was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kupra2 {

// Writes `bytes` to `path`, making its folder when missing. Returns false
// with a one-line error naming the file and the step that failed.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes, std::string& error);

}  // namespace kupra2
