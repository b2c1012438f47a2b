/*
 * Asks the xdg-user-dir command for the pictures folder and gives an empty path for an answer it
 * cannot use.
 */
#include "host/window/user_dirs.h"

#include <stdio.h>

#include <cstdlib>
#include <string>

namespace kupra2 {

std::filesystem::path pictures_dir() {
    FILE* out = ::popen("xdg-user-dir PICTURES 2>/dev/null", "r");
    if (!out) return {};
    std::string answer;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) answer += buffer;
    // The shell exits with a nonzero status when the command is not installed.
    if (::pclose(out) != 0) return {};
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    if (answer.empty() || answer[0] != '/') return {};
    // Normalizing keeps a trailing slash, and "/home/user/" would then differ from "/home/user".
    auto plain = [](std::string p) {
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        return std::filesystem::path(p).lexically_normal();
    };
    const std::filesystem::path dir = plain(answer);
    const char* home = std::getenv("HOME");
    if (home && dir == plain(home)) return {};
    return dir;
}

}  // namespace kupra2
