// What a download database is, and what each stored field may hold: decided
// here once, for every command that checks, imports, edits, mends or writes
// one. Each rule says valid or not and why, as the problem that check
// reports (a short code and a sentence of detail); none knows a command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "civildate.h"
#include "cp437.h"
#include "dbformat.h"

namespace qx {

// What is wrong in a database, where.
struct Problem {
    std::size_t record = 0;  // from 1 in file order; 0 for a problem of the file or its header
    FileName name{};         // the record's
    const char* code;        // short-file, trailing-bytes, bad-date, ...
    std::string detail;      // code page 437
    bool warning = false;    // worth a look, but nothing the programs go wrong on
};

// "1 byte", "N bytes": a size as the details and messages say it.
std::string ByteCount(std::uint64_t n);

// No name holds a control byte (IsControlByte, of the bytes' own unit), for
// every command alike.

// The counts a record may hold: the counter starts at 1 and stops at the
// top; below 0 only a damaged file goes.
constexpr int kMinCount = 0;
constexpr int kMaxCount = 32767;
// What the count field holds at all: below kMinCount only a damaged file's
// counts, which a filter by count may still name; the counter's top is the
// field's.
constexpr int kLowestStoredCount = std::numeric_limits<decltype(FILCTR_REC::fil_cnt)>::min();
static_assert(kMaxCount == std::numeric_limits<decltype(FILCTR_REC::fil_cnt)>::max());

// Whether a file is a download database at all; when it is not, the
// file's problem. A file of n records is 29 + 24 n bytes, with no mark of
// its own.
std::optional<Problem> NotADatabase(std::uint64_t size);
// Whether a file's first bytes have the shape of a database's header: at
// least 29 bytes, and its two dates of the shape NN/NN/NNNN (digits and
// slashes; whether they are real days is another rule). Any other file is no
// download database.
bool HasDatabaseShape(std::string_view head);
// The problem of a file of a header's size or more that HasDatabaseShape
// refuses: not-a-database.
std::optional<Problem> NotADownloadDatabase(std::string_view head);

// The header's own problems: dates that are no days, a flag that is neither
// 'y' nor 'n', a start after the last counting run.
void CheckHeader(const FILCTR_HED& hed, std::vector<Problem>& problems);
// A record's own problems: a name of spaces only or holding a control byte
// (a name that begins with a zero byte is a record like any other), a count
// below 0, a last download that is no day. n is its number from 1.
void CheckRecord(std::size_t n, const FILCTR_REC& rec, std::vector<Problem>& problems);
// A later record of a name, which the counter never reaches: the first
// record of a name wins.
Problem DuplicateName(std::size_t n, const FileName& name, std::size_t first);
// What the file holds past its last whole record.
std::optional<Problem> TrailingBytes(std::uint64_t bytes);
// The counts against the header's download total, which they may not pass.
std::optional<Problem> CountsExceedTotal(std::int64_t sum_of_counts, std::uint32_t downloads);
// The download total that covers the counts when they pass downloads: their
// sum, or the most the header holds; nothing when they do not pass it.
std::optional<std::uint32_t> CoveringTotal(std::int64_t sum_of_counts, std::uint32_t downloads);

// The most characters of a board's name: the bulletin's "From" line holds
// no more beside its frame (qxranks' n: and qxdb's --name alike).
constexpr std::size_t kMaxBoardName = 47;

// The days a clock's today may be for the kit to date anything with it:
// the four-digit years from 1980, the first year a board's clock could
// give. A clock outside them (a year of five digits, which no date text
// holds; a clock that lost its time and went back to 1970) dates nothing:
// every program refuses to run on it rather than write a date it made up.
constexpr CivilDate kFirstDatingDay{1980, 1, 1};
constexpr CivilDate kLastDatingDay{9999, 12, 31};
bool CanDateWith(const CivilDate& today);

// What is worth a look though nothing goes wrong on it (warnings): a date
// after today, in the header (either date) or as a record's last download,
// which a clock set wrong once wrote; a count at 32767, the most a record
// holds, past which downloads are no longer counted.
void WarnHeader(const FILCTR_HED& hed, const CivilDate& today, std::vector<Problem>& warnings);
void WarnRecord(std::size_t n, const FILCTR_REC& rec, const CivilDate& today, std::vector<Problem>& warnings);

// Why a name typed or imported (UTF-8) cannot be stored, or "" when it can:
// it must be valid UTF-8, every character in code page 437, no control
// byte, and 1 to 12 characters without its trailing spaces. name gets the
// stored form.
std::string CheckName(std::string_view utf8, FileName& name);

}  // namespace qx
