/*
 * Builds the world table page as one HTML string and the built-in icon as raw bytes. The page is
 * assembled top to bottom: head, day tabs, table, paging links. Names, dates and day strings pass
 * through html_escape, while numbers are written with std::to_string. The icon is written field by
 * field through put16 and put32, so the order of those calls is the file format.
 */
#include "world/world_page.h"

#include <algorithm>
#include <cstdint>

namespace kupra2::world {

namespace {

// Escapes both kinds of quote as well, so the result fits in a quoted attribute and in text. The
// input is read once, so an ampersand that an escape adds is not escaped again.
std::string html_escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

const char* world_style =
    "body{background:#000;color:#eee;font:16px/1.4 sans-serif;margin:2em auto;max-width:46em;padding:0 1em}"
    "h1{font-size:1.4em;color:#ff5}table{border-collapse:collapse;width:100%}"
    "th,td{padding:.3em .6em;text-align:left}td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "tr:nth-child(even){background:#111}a{color:#5ff}nav{margin-top:1em}";

// Low byte first, whatever the machine's own byte order: 40 comes out as the bytes 40, 0.
void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

}  // namespace

// Entries are printed in the order given, with the rank each one carries; offset and total only
// decide the paging links.
std::string world_page_html(const std::vector<Entry>& entries, long offset, long total, const std::string& day,
                            const std::string& today) {
    const long page = world_page_size;
    std::string h;
    h += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<link rel=\"icon\" href=\"/favicon.ico\">"
         "<title>kupra2: the world BEST PLAYERS</title><style>";
    h += world_style;
    h += "</style></head><body>\n<h1>The world BEST PLAYERS</h1>\n<p>Every score here was played again by the "
         "server from its replay. <a href=\"/\">Play the game</a>.</p>\n";
    // The tabs: all time, and one day's games.
    if (!today.empty()) {
        h += "<nav class=\"tabs\">";
        h += day.empty() ? "<b>All time</b>" : "<a href=\"/world\">All time</a>";
        h += " | ";
        h += day == today ? "<b>Today</b>" : "<a href=\"/world?day=" + html_escape(today) + "\">Today</a>";
        // A third tab appears only for a day that is neither empty nor today.
        if (!day.empty() && day != today) h += " | <b>" + html_escape(day) + "</b>";
        h += "</nav>\n";
    }
    if (entries.empty()) {
        h += "<p>No entries yet.</p>\n";
    } else {
        h += "<table><thead><tr><th>Rank</th><th>Name</th><th>Score</th><th>Rounds</th><th>Date</th><th></th>"
             "</tr></thead><tbody>\n";
        for (const Entry& e : entries) {
            h += "<tr><td class=\"n\">" + std::to_string(e.rank) + "</td><td>" + html_escape(e.result.name) +
                 "</td><td class=\"n\">" + std::to_string(e.result.score) + "</td><td class=\"n\">" +
                 std::to_string(e.result.rounds) + "</td><td>" + html_escape(e.result.date) +
                 (e.day.empty() ? " (no dealt start)" : "") + "</td><td><a href=\"/world/watch/" +
                 std::to_string(e.id) + "\">Watch</a></td></tr>\n";
        }
        h += "</tbody></table>\n";
    }
    h += "<nav>";
    if (offset > 0 && day.empty()) {
        // An offset of 30 would give -20; it becomes 0, which links to the plain /world address.
        const long higher = std::max(0L, offset - page);
        h += higher == 0 ? std::string("<a href=\"/world\">Higher</a> ")
                         : "<a href=\"/world?offset=" + std::to_string(higher) + "\">Higher</a> ";
    }
    // Offset 50 of 100 gives no link, as 100 is not below 100; of 101 it links to offset 100.
    if (offset + page < total && day.empty())
        h += "<a href=\"/world?offset=" + std::to_string(offset + page) + "\">Lower</a>";
    h += "</nav>\n</body></html>\n";
    return h;
}

// Built once, on the first call; the reference stays valid until the program exits.
const std::string& builtin_favicon() {
    static const std::string icon = [] {
        // One 16x16 image of 32-bit pixels: a yellow block on black, as
        // the game draws its blocks.
        constexpr unsigned side = 16;
        std::string pixels;
        for (unsigned y = 0; y < side; ++y)
            for (unsigned x = 0; x < side; ++x) {
                const bool block = x >= 3 && x < 13 && y >= 3 && y < 13;
                // Bitmap rows are stored from the bottom up, so y == 12 is the block's top row on
                // screen.
                const bool edge = block && (x == 3 || y == 12);
                const std::uint32_t bgra = !block ? 0xff000000 : edge ? 0xff808000 : 0xff55ffff;
                put32(pixels, bgra);
            }
        const std::string mask(side * 4, '\0');  // rows of 32 bits, all shown
        std::string s;
        put16(s, 0);
        put16(s, 1);  // an icon
        put16(s, 1);  // of one image
        s += static_cast<char>(side);
        s += static_cast<char>(side);
        s += '\0';  // no palette
        s += '\0';
        put16(s, 1);
        put16(s, 32);
        // 40 header bytes, 1024 of pixels (16 x 16 x 4) and 64 of mask: 1128.
        put32(s, static_cast<std::uint32_t>(40 + pixels.size() + mask.size()));
        // The image data begins at byte 22, right after the 6-byte file header and the single
        // 16-byte entry.
        put32(s, 6 + 16);
        put32(s, 40);  // the bitmap's header
        put32(s, side);
        put32(s, side * 2);  // the image and its mask
        put16(s, 1);
        put16(s, 32);
        put32(s, 0);
        put32(s, static_cast<std::uint32_t>(pixels.size() + mask.size()));
        put32(s, 0);
        put32(s, 0);
        put32(s, 0);
        put32(s, 0);
        return s + pixels + mask;
    }();
    return icon;
}

}  // namespace kupra2::world
