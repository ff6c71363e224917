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

// The entries the bulletin lists, in SortByCount's order, up to the first
// entry that no record filled (see BuildPage).
TopOrder ListedEntries(const TopTen& top);

// The most downloaded files as a list of any length: the bulletin's ten
// first, picked and ordered as the bulletin maker picks and orders them,
// then the files after them by count, highest first, those of one count in
// file order (none below 0, as a table that is not full lists none). So the
// first N rows of any longer list are the list of N, ties included, and the
// list of ten is the bulletin's.
class TopList {
public:
    // REQUIRES: size >= 1.
    explicit TopList(std::size_t size);

    std::size_t size() const { return size_; }
    // Whether a record of count cnt would enter the list, so that the many
    // that would not need not be decoded. Once false for a count, false for
    // it ever after.
    bool WouldEnter(std::int16_t cnt) const;
    // Takes the next record of the file in order.
    void Add(const FILCTR_REC& rec);
    // The records listed, in order: at most size of them.
    std::vector<FILCTR_REC> Rows() const;

private:
    struct Held {
        std::int16_t cnt;
        std::uint64_t at;  // the record's place among those added
        FILCTR_REC rec;
    };

    std::size_t size_;
    TopTen ten_;
    std::vector<std::uint64_t> ten_at_;  // the place of the record in each entry of ten_
    // Beyond the ten: the size_ first records by count, then place, as a
    // heap with the last of them on top.
    std::vector<Held> more_;
    std::uint64_t added_ = 0;
};

}  // namespace qx
