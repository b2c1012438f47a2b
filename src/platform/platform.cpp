#include "platform/platform.h"

#include <cstdio>
#include <ostream>
#include <utility>

#include "platform/sound.h"

namespace kupra2 {

Machine::Machine(Host& host, std::filesystem::path dir) : host_(host), file_(std::move(dir)) { host_.attach(screen); }

Platform::Platform(Host& host, std::filesystem::path dir) : Machine(host, std::move(dir)) {}

void Machine::checkpoint() {
    if (quit_handler_ && host_.quit_pending()) throw QuitKey{};
}

void Platform::run_quit_handler() {
    auto handler = std::move(quit_handler_);
    quit_handler_ = nullptr;
    if (handler) handler();
}

void Machine::clear_screen(Clear which) {
    text.clear();
    if (which == Clear::text_and_graphics) gfx.clear_active_page();
}

void Machine::play_music(std::string_view music) {
    checkpoint();
    host_.play_music(music, parse_music(music));
    checkpoint();
}

void Machine::play_tone(int frequency, double ticks) {
    checkpoint();
    host_.play_tone(frequency, ticks);
    checkpoint();
}

void Machine::beep() {
    checkpoint();
    host_.beep();
    checkpoint();
}

std::string Machine::poll_key() {
    checkpoint();
    std::string key = host_.poll_key();
    checkpoint();
    return key;
}

void Machine::on_quit_key(std::function<void()> handler) { quit_handler_ = std::move(handler); }

void Machine::open_read(const std::string& name) {
    host_.file_to_read(name);
    file_.open_read(name);
}

void Machine::close_all() {
    try {
        file_.close_all();
        if (auto r = file_.take_replaced()) host_.file_saved(r->name, r->before, r->after);
    } catch (...) {
        if (!file_.locked()) release_host_lock();
        throw;
    }
    if (!file_.locked()) release_host_lock();
}

void Machine::lock_file(const std::string& name) {
    if (host_locked_ != name) {
        release_host_lock();
        host_.file_locked(name);
        host_locked_ = name;
    }
    try {
        file_.lock(name);
    } catch (...) {
        release_host_lock();
        throw;
    }
}

void Machine::unlock_file() {
    file_.unlock();
    release_host_lock();
}

void Machine::release_host_lock() {
    if (host_locked_.empty()) return;
    const std::string name = std::exchange(host_locked_, std::string());
    host_.file_unlocked(name);
}

Machine::~Machine() { release_host_lock(); }

std::string Machine::today_string() { return host_.today(); }

void Machine::pace(double seconds) {
    checkpoint();
    host_.pace(seconds);
    checkpoint();
}

void Machine::exit_program() {
    // A closing window cannot keep the last screen: its text goes to the
    // output as well, without the blank lines at its end.
    std::vector<std::string> lines = text_layer_lines(text);
    for (auto& l : lines)
        while (!l.empty() && l.back() == ' ') l.pop_back();
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += '\n';
    }
    if (out_) {
        *out_ << out;
        out_->flush();
    } else if (!discard_output_) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
    }
    host_.hold_final_screen();
    throw ExitProgram{0};
}

}  // namespace kupra2
