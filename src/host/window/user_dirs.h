// The desktop's folders for the player's files, as xdg-user-dir names them.
#pragma once

#include <filesystem>

namespace kupra2 {

// The player's pictures folder (`xdg-user-dir PICTURES`), or empty when
// there is none: xdg-user-dir is not installed, or names no folder of its
// own (it then answers with the home folder).
std::filesystem::path pictures_dir();

}  // namespace kupra2
