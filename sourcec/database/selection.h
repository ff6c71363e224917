// Which records a qxdb command looks at, and in which order: names as shown
// and as typed, the patterns of exclusion files and of remove, the filters
// of list and top, and the orders of list. Names here are code page 437
// bytes; the conversions to and from UTF-8 happen at the edges.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbformat.h"

namespace qx {

// A stored name as shown: its bytes without the trailing padding, spaces
// and zero bytes.
std::string ShownName(const FileName& name);
// The same as a view of name's own bytes, for a writer of many rows.
std::string_view ShownNameView(const FileName& name);
// A name typed on the command line (UTF-8) as the counter would store it:
// in code page 437, cut or padded to 12 bytes.
FileName TypedName(std::string_view utf8);

// Whether an argument is a pattern rather than a name: it holds '*' or '?'.
bool IsPattern(std::string_view arg);
// Whether a shown name matches a pattern, both in code page 437: without
// regard to case, '*' standing for any run of characters and '?' for one.
bool MatchPattern(std::string_view pattern, std::string_view shown);
// The patterns of an exclusion file (UTF-8), in code page 437: one a line,
// carriage returns dropped, trailing blanks cut, blank lines and lines
// starting with '#' or ';' passed over.
std::vector<std::string> ParsePatterns(std::string_view text);

// What list and top let through: every condition given must hold.
struct Filter {
    std::optional<int> min_count;      // count at least this
    std::optional<long> since;         // a valid last download on or after this day number
    std::optional<long> until;         // a valid last download on or before this day number
    std::vector<std::string> exclude;  // patterns of names left out
};
bool Passes(const Filter& filter, const FILCTR_REC& rec);
// Whether the filter lets every record through: it has no condition.
bool PassesAll(const Filter& filter);

enum class SortKey { Count, Name, Date, Stored };

// count: highest first; name: stored bytes ascending; date: latest first;
// stored: file order. reverse turns the key around; records the key does not
// tell apart stay in file order, and invalid dates come last either way.
struct Order {
    SortKey key = SortKey::Count;
    bool reverse = false;
};

struct Entry {
    FILCTR_REC rec;
    std::size_t position;  // in the file, from 1
    long day;              // the last download's day number, -1 when invalid
};
Entry MakeEntry(const FILCTR_REC& rec, std::size_t position);

// Whether a comes before b.
bool Before(const Order& order, const Entry& a, const Entry& b);
void SortEntries(std::vector<Entry>& entries, const Order& order);

// The first `limit` entries, in order, of all those it is given, holding no
// more than `limit` of them at any time.
class FirstInOrder {
public:
    FirstInOrder(const Order& order, std::size_t limit) : order_(order), limit_(limit) {}
    void Take(const Entry& entry);
    // The entries kept, in order.
    std::vector<Entry> Finish();

private:
    Order order_;
    std::size_t limit_;
    std::vector<Entry> heap_;  // the last in order on top
};

}  // namespace qx
