// The table of the most downloaded files that the bulletin lists: filled
// from the database's records in one pass, then ordered by count. qxranks
// keeps ten entries; qxdb's top keeps as many as it is asked for.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dbformat.h"

namespace qx {

constexpr std::size_t kTopSize = 10;

// Entries start as zero bytes: an entry no record filled (one from dbcnt
// on) has a count of 0 and a name of zero bytes.
using TopTable = std::vector<FILCTR_REC>;
using TopOrder = std::vector<int>;

struct TopTen {
    // REQUIRES: size >= 1.
    explicit TopTen(std::size_t size = kTopSize) : dbrec(size) { assert(size >= 1); }

    TopTable dbrec;
    int dbcnt = 0;  // entries filled by the first records
    int least = 0;  // the entry a higher count replaces
    // Once the table is full: the entries as a heap ordered by count, then
    // index, smallest on top, so that the next `least` costs a few steps
    // instead of a look at every entry.
    std::vector<int> heap;
};

// The index of the entry with the smallest count; the lowest such index when
// several share it.
int FindLeast(const TopTable& dbrec);

// Takes the next record of the file in order. The first records fill the
// table; a later one replaces the entry at `least` only when its count is
// higher.
void AddToTable(TopTen& top, const FILCTR_REC& dbrhold);
// Whether a record of count cnt would enter the table, so that the many that
// would not need not be decoded.
bool WouldEnter(const TopTen& top, std::int16_t cnt);

// The order in which the page lists the entries: counts descending, by the
// exchange sort over all entries, empty ones with count 0. Entries of equal
// count do not keep their table order.
TopOrder SortByCount(const TopTable& dbrec);

}  // namespace qx
