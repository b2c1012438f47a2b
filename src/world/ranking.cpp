/*
 * Builds the SQL text that reads the ranking and finishes the ranks of a page in C++. The page
 * statement counts the entries ahead just once, for its first row, and rank_page works out the
 * other ranks from that count and the offset.
 */
#include "world/ranking.h"

namespace kupra2::world {

RankingStatements ranking_statements(const SqlDialect& d) {
    const std::string columns = entry_columns;
    // Both stores read `stale = false` the same: SQLite keeps 0 and 1 and
    // takes false for 0, PostgreSQL keeps a boolean. Pairs compare as the
    // ranking does: a higher score, or the same score in more rounds.
    const std::string order = " ORDER BY score DESC, rounds DESC, id";
    RankingStatements s;
    s.rank_of_e =
        "CASE WHEN e.stale THEN 0 ELSE 1 + (SELECT count(*) FROM entries a"
        " WHERE a.stale = false AND (a.score, a.rounds) > (e.score, e.rounds)) END";
    // An empty page leaves head without a row, but the count still gives one. Joining it to page
    // then yields no rows.
    s.top = "WITH page AS (SELECT " + columns + " FROM entries WHERE stale = false" + order + " LIMIT " +
            d.parameter(1) + " OFFSET " + d.parameter(2) + "), head AS (SELECT score, rounds FROM page" + order +
            " LIMIT 1), ahead AS (SELECT count(*) AS n FROM entries a, head h"
            " WHERE a.stale = false AND (a.score, a.rounds) > (h.score, h.rounds))"
            " SELECT page.*, ahead.n FROM page, ahead" +
            order;
    s.find = "SELECT " + columns + ", " + s.rank_of_e + " FROM entries e WHERE id = " + d.parameter(1);
    s.by_key = "SELECT " + columns + ", " + s.rank_of_e + " FROM entries e WHERE replay_key = " + d.parameter(1);
    s.all = "SELECT " + columns +
            ", CASE WHEN stale THEN 0 ELSE rank() OVER (PARTITION BY stale ORDER BY score DESC, rounds DESC) END"
            " FROM entries ORDER BY id";
    s.count = "SELECT count(*) FROM entries WHERE stale = false";
    return s;
}

// Rows must be in ranking order, with the count ahead in the first row's rank. With offset 10, 8
// ahead and the second row tied with the first, the ranks are 9, 9 and then 10 + 2 + 1 = 13.
void rank_page(std::vector<Entry>& page, long offset) {
    for (std::size_t i = 0; i < page.size(); ++i) {
        Entry& e = page[i];
        if (i == 0)
            e.rank = 1 + e.rank;
        else if (e.result.score == page[i - 1].result.score && e.result.rounds == page[i - 1].result.rounds)
            e.rank = page[i - 1].rank;
        else
            e.rank = offset + static_cast<long>(i) + 1;
    }
}

}  // namespace kupra2::world
