// The counting run: every download of the host's transfer list counted into
// the node's download database.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "dbtable.h"
#include "runenv.h"

namespace qx {

// What one transfer-list line counts. Columns count from 0: column 11 is the
// direction flag ('0' a download), column 13 the CD-ROM flag ('0' or '1';
// anything else, or a line too short to have it, makes the line ignored).
struct XmitLine {
    bool cdrom;
    bool download;
};
XmitLine ClassifyLine(std::string_view line);

// The bare file name of a download line: the 12 characters after the last
// '\' or '/' anywhere in the line, failing that after the last ':' from
// column 15 on, failing that from column 15. Positions past the end of the
// line, and zero bytes, read as spaces.
FileName CutBareName(std::string_view line);

// Counts transfer-list lines into a database. The downloads are counted in
// batches a few lines behind the reading, so that in a large database the
// memory reads of their lookups overlap (see DbTable); Finish counts what is
// still waiting. The console's messages of a batch go out in one write.
class Counter {
public:
    Counter(DbTable& table, const DateText& today, std::ostream& out);

    // One line, without its line end.
    void Take(std::string_view line);
    // A run of whole lines as LineReader::NextBlock gives them, carriage
    // returns and all: the same as Take of each line, the line ends and
    // separators found 64 bytes at a time.
    void TakeBlock(std::string_view block);
    void Finish();

    std::uint64_t newdl = 0;   // downloads counted
    std::uint64_t newcdr = 0;  // CD-ROM transfers counted

private:
    // A line whose bare name starts after `after`, the position after its
    // last '\' or '/' (0: it has none); its bytes may be read up to
    // `readable`, which may lie past its end.
    void TakeCut(std::string_view line, std::size_t after, const char* readable);
    // A line of TakeBlock with carriage returns other than the one before
    // its line end, or the text's last: taken without them.
    void TakeOdd(std::string_view line);
    void Count();

    DbTable& table_;
    const DateText today_;
    std::ostream& out_;
    // The record each waiting download adds when its name is new: the name,
    // count 1, today; and the hash of its name.
    std::array<char, DbTable::kBatch * kRecSize> waiting_{};
    std::array<std::uint64_t, DbTable::kBatch> hashes_{};
    std::array<DbTable::Hit, DbTable::kBatch> hits_{};
    std::size_t count_ = 0;  // downloads waiting
    std::string odd_;        // TakeOdd's line
};

// The whole run; returns the exit status.
int RunCount(const RunEnv& env);

}  // namespace qx
