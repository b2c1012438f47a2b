// The ranking's statements, written once for every store: score, then
// rounds, both highest first; entries that tie share a rank (1 + the ranked
// entries strictly ahead), the earlier entry listed first; a stale entry is
// kept but ranked 0. The stores differ only in how a statement names its
// parameters, which the dialect says.
#pragma once

#include <string>
#include <vector>

#include "world/store.h"

namespace kupra2::world {

struct SqlDialect {
    // The text of parameter n (from 1): "?1" for SQLite, "$1" for PostgreSQL.
    char parameter_mark = '?';
    std::string parameter(int n) const { return parameter_mark + std::to_string(n); }
};

// The columns every statement below returns, in the order entry readers
// take them; those that carry a rank add it as a tenth column.
inline constexpr const char* entry_columns = "id, score, rounds, name, game_date, source, received, stale, day";

struct RankingStatements {
    // A page of the ranking (parameter 1: rows, 2: the offset), each row with
    // the count of ranked entries strictly ahead of the page's first row;
    // rank_page() turns them into ranks.
    std::string top;
    // One entry with its rank, by id (parameter 1) or by replay key (1).
    std::string find;
    std::string by_key;
    // Every entry by id, stale ones too, each with its rank.
    std::string all;
    // The ranked entries.
    std::string count;
    // The rank of the entry in the row named `e`, as a column's expression
    // (for a statement of a store's own, such as one that adds the row).
    std::string rank_of_e;
};

RankingStatements ranking_statements(const SqlDialect& dialect);

// The ranks of a page read with `top`: its first row's rank column holds the
// entries ahead of it, and each row after it either ties with the row before
// (the same score and rounds: the same rank) or stands at its own place.
void rank_page(std::vector<Entry>& page, long offset);

}  // namespace kupra2::world
