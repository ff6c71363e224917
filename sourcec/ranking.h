// The bulletin run: the command line, the update-flag gate, and the table of
// the ten most downloaded files that the bulletin lists.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "dbformat.h"
#include "runenv.h"

namespace qx {

constexpr std::size_t kTopSize = 10;

// Entries start as zero bytes: an empty entry has a name whose first byte
// is zero and a count of 0.
using TopTable = std::array<FILCTR_REC, kTopSize>;
using TopOrder = std::array<int, kTopSize>;

struct TopTen {
    TopTable dbrec{};
    int dbcnt = 0;  // entries filled by the first ten records
    int least = 0;  // the entry a higher count replaces
};

// The index of the entry with the smallest count; the lowest such index when
// several share it.
int FindLeast(const TopTable& dbrec);

// Takes the next record of the file in order. The first ten fill the table;
// a later one replaces the entry at `least` only when its count is higher.
void AddToTable(TopTen& top, const FILCTR_REC& dbrhold);
// Whether a record of count cnt would enter the table, so that the many that
// would not need not be decoded.
bool WouldEnter(const TopTen& top, std::int16_t cnt);

// The order in which the page lists the entries: counts descending, by the
// exchange sort over all ten entries, empty ones with count 0. Entries of
// equal count do not keep their table order.
TopOrder SortByCount(const TopTable& dbrec);

// What the command line chooses.
struct RanksArgs {
    std::string gtdlmt;   // bulletin path
    std::string gtdldb;   // database to publish
    std::string bbsname;  // board name, empty unless given
};

enum class ArgsResult { Ok, Usage, PathTooLong, NameTooLong };

// Applies the arguments (bulletin path first, then the options in order) over
// args, whose gtdldb holds the host's database path on entry.
ArgsResult ParseArgs(const std::vector<std::string>& argv, RanksArgs& args);

// The whole run; argv are the arguments after the program name. Returns the
// exit status.
int RunRanks(const RunEnv& env, const std::vector<std::string>& argv);

}  // namespace qx
