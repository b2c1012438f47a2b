#include "cli/command_line.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "platform/excerpt.h"

namespace kupra2::cli {

namespace {

// The help as the house writes it: the usage lines first, then what the
// program does, its operands, options and commands, and the text after
// them with the exit statuses.
class HelpLayout : public CLI::Formatter {
public:
    HelpLayout(std::vector<std::string> usage, std::string more, const std::vector<Status>& statuses)
        : usage_(std::move(usage)), more_(std::move(more)) {
        label("Positionals", "Operands");
        label("Subcommands", "Commands");
        column_width(26);
        if (!statuses.empty()) {
            exits_ = "Exit status:\n";
            for (const Status& s : statuses) exits_ += "  " + std::to_string(s.code) + "  " + s.meaning + "\n";
        }
    }

    std::string make_usage(const CLI::App* app, std::string name) const override {
        if (usage_.empty()) return CLI::Formatter::make_usage(app, name);
        std::string out;
        for (std::size_t i = 0; i < usage_.size(); ++i) out += (i == 0 ? "usage: " : "       ") + usage_[i] + "\n";
        return out;
    }

    std::string make_option_opts(const CLI::Option* opt) const override {
        if (opt->get_positional() || opt->get_type_size() == 0 || opt->get_type_name().empty()) return "";
        return " " + opt->get_type_name();
    }

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
        std::string out = make_usage(app, name);
        if (!app->get_description().empty()) out += "\n" + app->get_description() + "\n";
        const std::string rest = make_positionals(app) + make_groups(app, mode) + make_subcommands(app, mode);
        if (!rest.empty()) out += rest;
        if (!more_.empty()) out += "\n" + more_ + (more_.back() == '\n' ? "" : "\n");
        if (!exits_.empty()) out += "\n" + exits_;
        return out;
    }

private:
    std::vector<std::string> usage_;
    std::string more_;
    std::string exits_;
};

// The program's name and the commands down to `app`: "kupra2-server serve".
std::string path_of(const CLI::App& app) {
    std::string name = app.get_name();
    for (const CLI::App* p = app.get_parent(); p; p = p->get_parent()) name = p->get_name() + " " + name;
    return name;
}

std::string program_of(const CLI::App& app) {
    const CLI::App* top = &app;
    while (top->get_parent()) top = top->get_parent();
    return top->get_name();
}

// The command the parse had reached: the deepest one named on the line.
const CLI::App& reached(const CLI::App& app) {
    const CLI::App* at = &app;
    for (;;) {
        const auto subs = at->get_subcommands();
        if (subs.empty()) return *at;
        at = subs.front();
    }
}

// CLI11's account of a mistake, in the house's words. Words left over on
// the line are said first: an unknown option is the mistake, not the
// value it kept from being given.
std::string said(const CLI::App& top, const CLI::App& at, const CLI::ParseError& e) {
    const std::string name = e.get_name();
    std::string what = e.what();
    std::vector<std::string> left;
    for (const CLI::App* a = &at; a; a = a->get_parent())
        if (const auto words = a->remaining(); !words.empty()) left = words;
    if (!left.empty()) {
        const std::string& first = left.front();
        if (first.size() > 1 && first[0] == '-') return "unknown option '" + excerpt(first) + "'";
        if (&at == &top && top.get_require_subcommand_min() > 0) return "unknown command '" + excerpt(first) + "'";
        return "unexpected argument '" + excerpt(first) + "'";
    }
    if (name == "ArgumentMismatch") {
        // "NAME: 1 required TYPE missing": the option came without its value.
        const auto colon = what.find(": ");
        if (colon != std::string::npos && what.find(" required ", colon) != std::string::npos &&
            what.ends_with(" missing"))
            return what.substr(0, colon) + " wants a value";
        // "NAME: At least N required but received M": too few values.
        const std::string at_least = ": At least ";
        if (what.compare(colon, at_least.size(), at_least) == 0) {
            const std::string n = what.substr(colon + at_least.size(),
                                              what.find(' ', colon + at_least.size()) - colon - at_least.size());
            return what.substr(0, colon) + " wants " + n + " values";
        }
    }
    if (name == "RequiredError" && what.starts_with("A subcommand")) return "a command is needed";
    if (name == "RequiredError" && what.ends_with(" is required")) {
        what.resize(what.size() - std::string_view(" is required").size());
        return what + " is needed";
    }
    if (!what.empty() && std::isupper(static_cast<unsigned char>(what[0])) &&
        !(what.size() > 1 && std::isupper(static_cast<unsigned char>(what[1]))))
        what[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(what[0])));
    return what;
}

}  // namespace

std::string_view version() { return KUPRA2_VERSION; }

void describe(CLI::App& app, const std::vector<std::string>& usage, const std::string& more,
              const std::vector<Status>& statuses) {
    app.formatter(std::make_shared<HelpLayout>(usage, more, statuses));
    app.set_help_flag("-h,--help", "print this help and exit");
    if (app.get_parent()) app.group("Commands");
    if (!app.get_parent())
        app.set_version_flag("--version", app.get_name() + " " + std::string(version()), "print the version and exit");
}

std::string mistake_line(const CLI::App& app, const std::string& what) {
    return program_of(app) + ": " + what + "; try '" + path_of(app) + " --help'";
}

void mistake(const CLI::App& app, const std::string& what) {
    std::cerr << mistake_line(app, what) << std::endl;
    std::exit(usage_status);
}

std::optional<int> parse(CLI::App& app, int argc, const char* const* argv) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const CLI::App& at = reached(app);
        std::cerr << mistake_line(at, said(app, at, e)) << std::endl;
        return usage_status;
    }
}

long long whole(const std::string& name, const std::string& text, long long low, long long high) {
    long long n = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || (ec != std::errc() && ec != std::errc::result_out_of_range) || at != end)
        throw CLI::ValidationError(name + " wants a whole number, not '" + excerpt(text) + "'");
    if (ec == std::errc::result_out_of_range ? text[0] != '-' : n > high)
        throw CLI::ValidationError(name + " " + excerpt(text) + " is too large (at most " + std::to_string(high) + ")");
    if (ec == std::errc::result_out_of_range || n < low)
        throw CLI::ValidationError(name + " " + excerpt(text) + " is too small (at least " + std::to_string(low) + ")");
    return n;
}

double seconds(const std::string& name, const std::string& text, bool zero) {
    double s = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, s);
    const bool ok = !text.empty() && ec == std::errc() && at == end && (s > 0 || (zero && s == 0)) && s <= 86400;
    if (!ok)
        throw CLI::ValidationError(name + " wants a number of seconds" + (zero ? " (0 or more" : " (above 0") +
                                   ", at most a day), not '" + excerpt(text) + "'");
    return s;
}

CLI::Option* add_seconds(CLI::App& app, const std::string& name, double& target, const std::string& help, bool zero) {
    const std::string shown = name.substr(0, name.find(','));
    return app
        .add_option_function<std::string>(
            name, [&target, shown, zero](const std::string& v) { target = seconds(shown, v, zero); }, help)
        ->type_name("SECONDS");
}

}  // namespace kupra2::cli
