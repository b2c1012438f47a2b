// What every kupra2 program's command line shares: the version, the help's
// layout with its list of exit statuses, a mistake said in one line that
// points to --help, and the numbers an option takes. The parsing itself is
// CLI11's.
#pragma once

#include <CLI/CLI.hpp>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kupra2::cli {

// The version of the program, the project's.
std::string_view version();

// One exit status and what it means, as the help lists it.
struct Status {
    int code;
    std::string meaning;
};

// The status of a mistake on the command line.
constexpr int usage_status = 2;

// Sets the help of a program or one of its commands: the usage lines (each
// after "usage: "), the text after the options, and the exit statuses. A
// program (an app without a parent) gets --version as well as --help.
void describe(CLI::App& app, const std::vector<std::string>& usage, const std::string& more,
              const std::vector<Status>& statuses);

// Reads the command line. Nothing when the program goes on; otherwise the
// status it ends with: 0 once --help or --version has been answered, 2
// once a mistake has been said on standard error, in one line that names
// the program (and command) and points to its --help.
std::optional<int> parse(CLI::App& app, int argc, const char* const* argv);

// Says a mistake found after parsing (two options that do not go
// together, a missing operand) as parse does, and ends the program with
// status 2. `app` is the program or the command the mistake is in.
[[noreturn]] void mistake(const CLI::App& app, const std::string& what);

// The one line a mistake is said in, for `app` (the program or a command).
std::string mistake_line(const CLI::App& app, const std::string& what);

// A whole number from `low` to `high`, as an option or operand gives it;
// anything else is a mistake that names the option.
long long whole(const std::string& name, const std::string& text, long long low, long long high);

// A number of seconds above 0 and at most a day (0 too when `zero` is
// allowed).
double seconds(const std::string& name, const std::string& text, bool zero = false);

// An option (or a positional operand, a name without dashes) that takes a
// whole number from `low` to `high` into `target`.
template <class T>
constexpr long long most_of() {
    if constexpr (std::is_integral_v<T>)
        if (static_cast<unsigned long long>(std::numeric_limits<T>::max()) <
            static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return static_cast<long long>(std::numeric_limits<T>::max());
    return std::numeric_limits<long long>::max();
}

template <class T>
CLI::Option* add_whole(CLI::App& app, const std::string& name, T& target, const std::string& help, long long low = 0,
                       long long high = most_of<T>()) {
    const std::string shown = name.rfind("--", 0) == 0 ? name.substr(0, name.find(',')) : name;
    return app
        .add_option_function<std::string>(
            name,
            [&target, shown, low, high](const std::string& v) { target = static_cast<T>(whole(shown, v, low, high)); },
            help)
        ->type_name("N");
}

// An option that takes a number of seconds into `target`.
CLI::Option* add_seconds(CLI::App& app, const std::string& name, double& target, const std::string& help,
                         bool zero = false);

}  // namespace kupra2::cli
