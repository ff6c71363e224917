// Counting: every download of the host's transfer list counted into the
// node's download database.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dbtable.h"
#include "platform.h"
#include "replacement.h"

namespace qx {

// What one transfer-list line counts. Columns count from 0: column 11 is the
// direction flag ('0' a download), column 13 the CD-ROM flag ('0' or '1';
// anything else, or a line too short to have it, makes the line ignored).
struct XmitLine {
    bool cdrom;
    bool download;
};
XmitLine ClassifyLine(std::string_view line);

// Where the bare file name of a path begins: after its last '\' or '/', at 0
// when it has neither.
std::size_t BareNameStart(std::string_view path);

// The bare file name of a download line: the 12 characters after the last
// '\' or '/' anywhere in the line (BareNameStart), failing that after the
// last ':' from column 15 on, failing that from column 15. Positions past the
// end of the line, and zero bytes, read as spaces.
FileName CutBareName(std::string_view line);

// Downloads cut from transfer-list lines and not yet counted: for each, the
// record it adds when its name is new (the name, count 1, today). The room
// is not touched until downloads are put in it.
struct Downloads {
    explicit Downloads(std::size_t room) : recs(std::make_unique_for_overwrite<char[]>(room * kRecSize)), room(room) {}
    std::unique_ptr<char[]> recs;
    std::size_t room;
    std::size_t count = 0;
    bool block_end = false;  // the last downloads of a block of lines (see Cutter::EndBlock)
};

// Cuts transfer-list lines into downloads and hands them on, `batch` at a
// time, to be counted (see Counter), and counts the CD-ROM transfers.
class Cutter {
public:
    // Takes the downloads handed on; it may swap them for other room.
    using Sink = std::function<void(Downloads&)>;
    // REQUIRES: batch > 0.
    Cutter(const DateText& today, std::size_t batch, Sink sink);

    // One line, without its line end.
    void Take(std::string_view line);
    // A run of whole lines as LineReader::NextBlock gives them, carriage
    // returns and all: the same as Take of each line, the line ends and
    // separators found 64 bytes at a time.
    void TakeBlock(std::string_view block);
    // Hands on the downloads still waiting.
    void Finish();
    // Hands on the downloads still waiting, marked as the end of a block,
    // even when there are none: a block's downloads can be told from the
    // next one's when blocks are cut side by side.
    void EndBlock();

    std::uint64_t newdl = 0;   // downloads cut
    std::uint64_t newcdr = 0;  // CD-ROM transfers counted

private:
    // A line whose bare name starts after `after`, the position after its
    // last '\' or '/' (0: it has none); its bytes may be read up to
    // `readable`, which may lie past its end.
    void TakeCut(std::string_view line, std::size_t after, const char* readable);
    // A line of TakeBlock with carriage returns other than the one before
    // its line end, or the text's last: taken without them.
    void TakeOdd(std::string_view line);
    void Hand();

    char fresh_[kRecSize];  // count 1, today: only the name differs between downloads
    Downloads cut_;
    Sink sink_;
    std::string odd_;  // TakeOdd's line
};

// Counts transfer-list lines into a database. The downloads are counted in
// batches a few lines behind the reading, so that in a large database the
// memory reads of their lookups overlap (see DbTable); Finish counts what is
// still waiting. The console's messages go out as runs of one message, each
// in one write.
class Counter {
public:
    Counter(DbTable& table, const DateText& today, std::ostream& out);
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;

    void Take(std::string_view line) { cutter_.Take(line); }
    void TakeBlock(std::string_view block) { cutter_.TakeBlock(block); }
    void Finish();
    // Counts downloads that another Cutter cut, with their messages.
    void Count(const Downloads& cut);

    std::uint64_t newdl = 0;   // downloads counted
    std::uint64_t newcdr = 0;  // CD-ROM transfers counted

private:
    DbTable& table_;
    const DateText today_;
    std::ostream& out_;
    std::vector<DbTable::Hit> hits_;
    Cutter cutter_;
};

// What counting a transfer list into its database came to.
enum class CountResult {
    Counted,           // the new database is in place and on the disk
    CountedUnflushed,  // in place, but its directory could not be flushed
    DatabaseUnread,    // the database could not be read (or is larger than memory); nothing written
    ListUnread,        // a read of the list failed; nothing written
    NotWritten,        // the new database could not be put in place; the old one is
};

// Counts every download of the transfer list xmit into the database db
// holds, read whole, and puts the new database in place through db, its
// header brought up to date with today's date text hdate. The counter's
// lines ("Update." and the rest) go to out as the downloads are counted.
// REQUIRES: db holds the database (created when it was missing).
CountResult CountList(Replacement& db, File& xmit, const DateText& hdate, std::ostream& out);

// The name a board's log gives a downloaded file, as the database keeps it:
// the bare name of its path (see BareNameStart) in code page 437, cut or
// padded to 12 bytes. No stored name holds a control byte, nor anything but
// code page 437: each such byte or character becomes '?'.
struct LogName {
    FileName stored{};
    std::string full;      // the bare name in code page 437, before it was cut to 12 bytes
    bool lacked = false;   // a character that code page 437 lacks (or a byte of no UTF-8) became '?'
    bool control = false;  // a control byte became '?'
};
// utf8: the path is UTF-8 (else code page 437 bytes).
LogName StoreLogName(std::string_view path, bool utf8);

// Counts downloads into a table, each with its own day: a name already there
// gets one more count (stopping at 32767), a new one is added with count 1.
// A record's last download becomes the download's day, or with keep_later
// the later of that and its own, so that logs read out of the order of their
// days never move a date back. The lookups go in batches, as the Counter's
// do, so that in a large table their memory reads overlap.
class DatedCounter {
public:
    DatedCounter(DbTable& table, bool keep_later);
    DatedCounter(const DatedCounter&) = delete;
    DatedCounter& operator=(const DatedCounter&) = delete;

    void Take(const FileName& name, const DateText& day);
    // Counts encoded records (a name, any count, the day), as a Cutter cuts
    // them.
    void Count(const char* recs, std::size_t n);
    // Counts what is still waiting.
    void Finish();

    std::uint64_t counted = 0;  // downloads counted

private:
    DbTable& table_;
    const bool keep_later_;
    Downloads waiting_;
    std::vector<DbTable::Hit> hits_;
};

}  // namespace qx
