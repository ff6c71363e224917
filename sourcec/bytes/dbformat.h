// The download database file: a 29-byte header at offset 0, then 24-byte
// records to the end of the file. Numbers are little-endian; nothing else in
// the kit knows the byte layout.
//
//   FILCTR_HED (29 bytes)            FILCTR_REC (24 bytes)
//   0  10  start_date  date text     0  12  fil_name      bare name, space padded
//   10 10  last_date   date text     12  2  fil_cnt       signed 16-bit
//   20  4  num_fildls  unsigned 32   14 10  fil_lastdate  date text
//   24  4  num_cdroms  unsigned 32
//   28  1  update      'y' or 'n'
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

constexpr std::size_t kHedSize = 29;
constexpr std::size_t kRecSize = 24;
constexpr std::size_t kNameSize = 12;
constexpr std::size_t kDateSize = 10;

using DateText = std::array<char, kDateSize>;  // MM/DD/YYYY, no terminator
using FileName = std::array<char, kNameSize>;  // padded with spaces, no terminator

struct FILCTR_HED {
    DateText start_date{};
    DateText last_date{};
    std::uint32_t num_fildls = 0;
    std::uint32_t num_cdroms = 0;
    char update = 'y';
};

struct FILCTR_REC {
    FileName fil_name{};
    std::int16_t fil_cnt = 0;
    DateText fil_lastdate{};
};

// REQUIRES: out holds kHedSize bytes.
void EncodeHed(const FILCTR_HED& hed, char* out);
// REQUIRES: in holds kHedSize bytes.
FILCTR_HED DecodeHed(const char* in);
// REQUIRES: out holds kRecSize bytes.
void EncodeRec(const FILCTR_REC& rec, char* out);
// REQUIRES: in holds kRecSize bytes.
FILCTR_REC DecodeRec(const char* in);

// The fields of an encoded record read and written where it lies, so that a
// database held as its own bytes is never decoded as a whole. The count is
// read inline: a scan looks at every record's.
// REQUIRES: rec holds kRecSize bytes.
inline std::string_view RecNameBytes(const char* rec) {
    return {rec, kNameSize};
}
inline std::int16_t DecodeRecCount(const char* rec) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(rec[12]) |
                                     static_cast<unsigned char>(rec[13]) << 8);
}
// A record's count is one of 65536 values: a table with a slot for each,
// lowest first, and the slot of a count.
constexpr std::size_t kCountValues = 65536;
constexpr std::size_t CountSlot(std::int16_t cnt) {
    return static_cast<std::size_t>(cnt + 32768);
}
// The 10 bytes of the last-download date, where they lie.
inline const char* RecDateBytes(const char* rec) {
    return rec + 14;
}
DateText DecodeRecDate(const char* rec);
void EncodeRecCount(char* rec, std::int16_t cnt);
void EncodeRecDate(char* rec, const DateText& date);

// The header of a database created today: both dates today, no totals, flag 'y'.
FILCTR_HED NewDBS(const DateText& today);

// The whole file: header, then the records in order. (A database in memory
// is a DbTable, which holds the file's own bytes; this makes such bytes from
// decoded records, for a new file or a test.)
std::string EncodeDatabase(const FILCTR_HED& hed, const std::vector<FILCTR_REC>& recs);

// A name as stored: cut to 12 bytes or padded with spaces.
FileName MakeFileName(std::string_view name);

// Counts that stop at their limit instead of wrapping.
std::int16_t AddCount(std::int16_t cnt, std::int64_t more);
std::uint32_t AddTotal(std::uint32_t total, std::uint64_t more);

}  // namespace qx
