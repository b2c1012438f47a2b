#include "platform/platform.h"

#include <iostream>

#include "platform/sound.h"

namespace kupra2 {

Platform::Platform(Host& host, std::filesystem::path dir) : host_(host), file_(std::move(dir)), out_(&std::cout) {
    host_.attach(*this);
}

void Platform::checkpoint() {
    if (quit_handler_ && host_.quit_pending()) throw QuitKey{};
}

void Platform::run_quit_handler() {
    auto handler = std::move(quit_handler_);
    quit_handler_ = nullptr;
    if (handler) handler();
}

void Platform::play_music(std::string_view music) {
    checkpoint();
    host_.play_music(music, parse_music(music));
    checkpoint();
}

void Platform::play_tone(int frequency, double ticks) {
    checkpoint();
    host_.play_tone(frequency, ticks);
    checkpoint();
}

void Platform::beep() {
    checkpoint();
    host_.beep();
    checkpoint();
}

std::string Platform::poll_key() {
    checkpoint();
    std::string key = host_.poll_key();
    checkpoint();
    return key;
}

void Platform::on_quit_key(std::function<void()> handler) { quit_handler_ = std::move(handler); }

void Platform::close_all() {
    file_.close_all();
    if (auto r = file_.take_replaced()) host_.file_saved(r->name, r->before, r->after);
}

std::string Platform::today_string() { return host_.today(); }

void Platform::pace(double seconds) {
    checkpoint();
    host_.pace(seconds);
    checkpoint();
}

void Platform::exit_program() {
    // A closing window cannot keep the last screen: its text goes to the
    // output as well, without the blank lines at its end.
    std::vector<std::string> lines = text_layer_lines(*this);
    for (auto& l : lines)
        while (!l.empty() && l.back() == ' ') l.pop_back();
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (const auto& l : lines) *out_ << l << '\n';
    out_->flush();
    host_.hold_final_screen();
    throw ExitProgram{0};
}

}  // namespace kupra2
