/*
 * Draws text panels straight into a frame of W by H pixels: the help page, a notice for a held
 * game and a message along the bottom edge. The help and the notice first darken the picture
 * already in the frame, then lay a panel and text over it, so the picture must be drawn before
 * them. Help lines carry their key names in braces, which are turned into coloured runs on the way
 * to the frame. Nothing is kept between calls except the list of help lines.
 */
#include "host/window/overlay.h"

#include <algorithm>

#include "host/host_text.h"
#include "platform/display.h"

namespace kupra2 {

namespace {

constexpr int W = Display::width, H = Display::height;
constexpr int line_height = 16;

constexpr std::uint32_t white = host_colours::white;
constexpr std::uint32_t yellow = host_colours::yellow;
constexpr std::uint32_t key_colour = host_colours::key;
constexpr std::uint32_t panel = host_colours::panel;
constexpr std::uint32_t border = host_colours::border;

// The text without the key marks, and each character's colour.
struct Marked {
    std::string text;
    // Runs are in text order; each ends where the next begins, the last at the end of the text.
    std::vector<std::pair<std::size_t, std::uint32_t>> runs;  // from byte, colour
};
// Braces only switch the colour and never reach the text, so a line cannot show one. "{F1} this"
// gives "F1 this" with runs at 0 (colour), 0 (key colour) and 2 (colour); the first is empty.
Marked unmark(std::string_view line, std::uint32_t colour) {
    Marked m;
    std::uint32_t current = colour;
    m.runs.push_back({0, current});
    for (char c : line) {
        if (c == '{' || c == '}') {
            // A closing brace goes back to the line's own colour, not to an earlier one: marks do
            // not nest.
            current = c == '{' ? key_colour : colour;
            m.runs.push_back({m.text.size(), current});
            continue;
        }
        m.text += c;
    }
    return m;
}

void draw_marked(std::uint32_t* frame, int x, int y, std::string_view line, std::uint32_t colour) {
    const Marked m = unmark(line, colour);
    for (std::size_t i = 0; i < m.runs.size(); ++i) {
        const std::size_t from = m.runs[i].first;
        const std::size_t to = i + 1 < m.runs.size() ? m.runs[i + 1].first : m.text.size();
        // The returned x is where the next run starts, so the runs must be drawn in order.
        x = draw_host_text(frame, x, y, std::string_view(m.text).substr(from, to - from), m.runs[i].second);
    }
}

}  // namespace

const std::vector<std::string>& help_lines() {
    // Built on the first call and kept, so the reference stays valid. Without its braces, "Enter"
    // and 20 blanks make 25 characters, the same as stand before "move" in the line above it.
    static const std::vector<std::string> lines = {
        "KUPRA2: HELP",
        "",
        "You and the computer drop pieces into the 6x6 field. Four of one colour in",
        "a row, a column or a diagonal are erased and count for that colour's side;",
        "the lines of one move score lines x lines x 100 points: 100, 400, 900...",
        "When the six top cells are all full, the two bottom rows are thrown away.",
        "Ten lines win a round, ten rounds the game; a lost round ends it.",
        "",
        "{Left} {Right} (keypad {4} {6})  move the selector over the columns",
        "{Enter}" + std::string(20, ' ') + "drop your piece, the pink face",
        "Keys pressed while a piece falls are used up by the fall.",
        "Title menu: {Up} {Down} choose an item, {Enter} takes it: the top item starts",
        "a game, the middle one shows the BEST PLAYERS table, the bottom one ends.",
        "Name entry, for a result that enters the table: {Left} {Right} move the",
        "marker along the letters and {Enter} takes one; the left arrow deletes,",
        "the right arrow adds a blank, {Esc} finishes. At most seven cells.",
        "",
        "{Pause}/{Break} or {Ctrl+C} quits. In a game, or with",
        "a new entry not saved yet, it asks first and holds the game: a pause.",
        "A game controller: d-pad arrows, {A} Enter, {B} Esc, {Start}+{Back} quit.",
        "{F1} this help  {F6} {F7} volume  {F8} sound  {F9} view ({Shift+F9} automatic)",
        "{F11}/{Alt+Enter} full screen  {F12} screenshot  {F5} keep the window's size",
        "A replay: {Space} pause, {1} {2} {4} {8}.  Any key closes this help; the game waits.",
    };
    return lines;
}

void draw_help(std::uint32_t* frame) {
    dim_rect(frame, 0, 0, W, H, 2);
    const int x0 = 8, y0 = 6, x1 = W - 8, y1 = H - 6;
    // The panel shows the dimmed picture through a dark tint.
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            std::uint32_t& p = frame[y * W + x];
            // The mask drops the bit each channel's halving shifts into its neighbour. A halved
            // channel is at most 127, so adding the panel's tint cannot carry while the tint's
            // channels are at most 128.
            p = (y == y0 || y == y1 - 1 || x == x0 || x == x1 - 1) ? border : ((p >> 1) & 0x7F7F7F) + panel;
        }
    const auto& lines = help_lines();
    // The 23 lines of 16 pixels run from 13 to 381, inside the border row at 393; a 24th would end
    // at 397, across it.
    int y = y0 + 7;
    for (std::size_t i = 0; i < lines.size(); ++i, y += line_height) {
        // The title is drawn without unmark, so braces in it would not be taken as marks.
        if (i == 0) {
            draw_host_text(frame, (W - host_text_width(lines[0])) / 2, y, lines[0], yellow);
            continue;
        }
        draw_marked(frame, x0 + 12, y, lines[i], white);
    }
}

void draw_held(std::uint32_t* frame) {
    dim_rect(frame, 0, 0, W, H, 1);
    const std::string_view title = "PAUSED";
    const std::string_view text = "The game waits while its window is in the background.";
    // The 32 is the 16-pixel margin on both sides of the text, matching x0 + 16 below.
    const int w = host_text_width(text) + 32;
    const int x0 = (W - w) / 2, y0 = H / 2 - 28;
    draw_box(frame, x0, y0, x0 + w, y0 + 56, panel);
    draw_host_text(frame, (W - host_text_width(title)) / 2, y0 + 8, title, yellow);
    draw_host_text(frame, x0 + 16, y0 + 28, text, white);
}

// Braces have no meaning here, so a file name containing them is drawn unchanged.
void draw_message(std::uint32_t* frame, std::string_view utf8) {
    constexpr int max_width = W - 32;
    constexpr int max_lines = 3;
    std::vector<std::string> lines{std::string(utf8)};
    if (host_text_width(utf8) > max_width) {
        // A sentence: broken between words onto a few lines, when each of
        // its words fits one.
        std::vector<std::string> wrapped{""};
        std::size_t at = 0;
        while (at < utf8.size() && wrapped.size() <= max_lines) {
            const std::size_t space = utf8.find(' ', at);
            const std::string word(utf8.substr(at, space == std::string_view::npos ? utf8.npos : space - at));
            at = space == std::string_view::npos ? utf8.size() : space + 1;
            const std::string longer = wrapped.back().empty() ? word : wrapped.back() + " " + word;
            if (host_text_width(longer) <= max_width)
                wrapped.back() = longer;
            else
                wrapped.push_back(word);
            // A word too wide even for a line of its own gives up the wrapping: four entries end
            // the loop and fail the check after it, just as a text needing a fourth line does.
            if (host_text_width(wrapped.back()) > max_width) wrapped.resize(max_lines + 1);
        }
        // Otherwise the whole text is still the single line, and is shortened below.
        if (wrapped.size() <= max_lines) lines = wrapped;
    }
    if (lines.size() == 1 && host_text_width(lines[0]) > max_width) {
        // Keep the end (a file's name): drop whole characters from the start.
        std::string& text = lines[0];
        std::size_t from = 0;
        while (from < text.size() && host_text_width("..." + text.substr(from)) > max_width) {
            // Steps over UTF-8 continuation bytes (10xxxxxx), so the cut never falls inside a
            // character.
            ++from;
            while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
        }
        text = "..." + text.substr(from);
    }
    int w = 0;
    for (const std::string& line : lines) w = std::max(w, host_text_width(line) + 16);
    const int h = 8 + line_height * static_cast<int>(lines.size());
    // The box grows upwards from 8 pixels above the bottom: three lines make it 56 high, from 336
    // to 392.
    const int x0 = (W - w) / 2, y0 = H - 8 - h;
    draw_box(frame, x0, y0, x0 + w, y0 + h, panel);
    for (std::size_t i = 0; i < lines.size(); ++i)
        draw_host_text(frame, x0 + 8, y0 + 4 + line_height * static_cast<int>(i), lines[i], white);
}

}  // namespace kupra2
