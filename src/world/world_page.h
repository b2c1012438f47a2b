// The world table as a page of its own (GET /world): fifty entries a page,
// each with a Watch link, and links to the pages above and below.
#pragma once

#include <string>
#include <vector>

#include "world/store.h"

namespace kupra2::world {

constexpr long world_page_size = 50;

// The page of `entries` from rank position `offset`, of `total` ranked.
// With `day`, the page is that day's games (no pages of them beyond the
// first); `today` names the server's day for the tab of today's games.
std::string world_page_html(const std::vector<Entry>& entries, long offset, long total, const std::string& day = "",
                            const std::string& today = "");

// The page's security policy: nothing but its own style and icon.
inline constexpr const char* world_page_policy = "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'";

// A small icon of the game's own colours, as /favicon.ico when the site
// has none.
const std::string& builtin_favicon();

}  // namespace kupra2::world
