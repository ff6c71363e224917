// What qxdb count has read of each log, kept beside the database (the file
// PositionsPath names) and replaced together with it, as log shippers keep
// a registry: for each log, which file it is (its identity: device and inode
// on POSIX, volume serial and file index on Windows), how many of its bytes
// were counted, a hash of the last block of those, and the path it was last
// read at. A log is read on from where the last count stopped while it is
// the same file, no shorter, and its counted bytes end in the same block; a
// log that was rotated, truncated or replaced is read from its start.
//
// The file is text, for people to read: the line "qxkit positions 1", then
// a line per log of five fields separated by one space, each log's
//   VOLUME INDEX BYTES HASH PATH
// the first three in decimal, the hash in 16 hex digits, and the path with
// every control byte and backslash written as \xNN.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace qx {

struct LogPosition {
    FileId id;
    std::uint64_t bytes = 0;  // counted: up to the end of the last whole line
    std::uint64_t hash = 0;   // of the last block of them (LastBlock)
    std::string path;         // where it was read last
};

// The most bytes of a positions file that are read: some hundred thousand
// logs, where a board keeps a few hundred; a longer file is no positions
// file of the kit, its line at the bound cut short.
constexpr std::size_t kMaxPositionsFile = 16 << 20;

std::string EncodePositions(const std::vector<LogPosition>& logs);
// The logs of a positions file's text; when it is none, the number of its
// first line that is not as EncodePositions writes it.
struct DecodedPositions {
    std::vector<LogPosition> logs;
    std::size_t bad_line = 0;  // 0 when the text is a positions file
};
DecodedPositions DecodePositions(std::string_view text);

// The counted bytes whose hash is kept: the last block of them, at most
// kLastBlock bytes, that ends where the counted ones end.
constexpr std::uint64_t kLastBlock = 4096;
struct LogBlock {
    std::uint64_t from;
    std::uint64_t size;
};
LogBlock LastBlock(std::uint64_t counted);
std::uint64_t HashBlock(std::string_view bytes);

// Where the next count reads a log from, and why.
enum class Resume {
    New,        // no log of its identity was counted: from its start
    Continued,  // where the last count stopped
    Shorter,    // the file is shorter than what was counted (truncated): from its start
    Changed,    // the counted bytes no longer end in the block counted (replaced): from its start
};
// known: what was counted of a file of the log's identity (nothing when
// none was); size: the log's size now; last: the hash of the log's bytes in
// LastBlock(known->bytes), when the log holds them.
Resume ResumeOf(const LogPosition* known, std::uint64_t size, std::optional<std::uint64_t> last);

}  // namespace qx
