#include "counting.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "bytemarks.h"
#include "cp437.h"
#include "dates.h"
#include "handoff.h"
#include "platform.h"
#include "replacement.h"
#include "textlines.h"

namespace qx {

namespace {

constexpr std::size_t kNameColumn = 15;

// Brings the header up to date at the end of a run.
void UpdateHeader(FILCTR_HED& hed, const DateText& today, std::uint64_t newdl,
                  std::uint64_t newcdr) {
    hed.last_date = today;
    hed.num_cdroms = AddTotal(hed.num_cdroms, newcdr);
    hed.num_fildls = AddTotal(hed.num_fildls, newdl);
    hed.update = 'y';
}

}  // namespace

XmitLine ClassifyLine(std::string_view line) {
    if (line.size() < 14 || (line[13] != '0' && line[13] != '1'))
        return {false, false};
    return {line[13] == '1', line[11] == '0'};
}

namespace {

// The position just after the last c in line, or 0 when there is none.
std::size_t AfterLast(std::string_view line, char c) {
    const char* at = FindLastByte(line.data(), line.size(), c);
    return at ? static_cast<std::size_t>(at - line.data()) + 1 : 0;
}

// The bare name from `start` on, where the line has fewer than 12 bytes
// left or a zero byte among them.
FileName PadName(std::string_view line, std::size_t start) {
    FileName name;
    name.fill(' ');
    if (start < line.size())
        std::memcpy(name.data(), line.data() + start, std::min(kNameSize, line.size() - start));
    // A zero byte would end the name for anything that reads it as text.
    std::replace(name.begin(), name.end(), '\0', ' ');
    return name;
}

// Where the name starts in a line without a separator.
std::size_t AfterColon(std::string_view line) {
    const std::size_t colon = line.rfind(':');
    return colon != std::string_view::npos && colon >= kNameColumn ? colon + 1 : kNameColumn;
}

// Puts the bare name of a line whose last '\' or '/' ends at `after` (0:
// none) at out, 12 bytes. The bytes of the line lie in memory that can be
// read up to `readable`, which may lie past its end: then the usual name, a
// separator and fewer than 12 bytes to the line's end, is taken as two
// words, the bytes past the line's end made spaces, with no byte-by-byte
// loop.
inline void PutBareName(std::string_view line, std::size_t after, const char* readable, char* out) {
    const std::size_t start = after > 0 ? after : AfterColon(line);
    const char* from = line.data() + start;
    if (start <= line.size() && readable - from >= static_cast<std::ptrdiff_t>(kNameSize)) {
        constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
        std::uint64_t a;
        std::uint32_t b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + 8, 4);
        // The bytes of the line in each word, 0 to 8 and 0 to 4, kept by
        // masks made without a branch: the length of a name varies from
        // line to line, which no branch predicts.
        const std::size_t have = line.size() - start;
        const unsigned in_a = have < 8 ? static_cast<unsigned>(have) : 8;
        const unsigned in_b = have < 8 ? 0 : have < kNameSize ? static_cast<unsigned>(have - 8) : 4;
        const std::uint64_t keep_a = in_a == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * in_a)) - 1;
        const std::uint32_t keep_b = in_b == 4 ? ~std::uint32_t{0} : (std::uint32_t{1} << (8 * in_b)) - 1;
        a = (a & keep_a) | (kSpaces & ~keep_a);
        b = (b & keep_b) | (static_cast<std::uint32_t>(kSpaces) & ~keep_b);
        // The word test for a zero byte, on 8 bytes and on 4.
        const bool zero_in_a = ((a - 0x0101010101010101ULL) & ~a & 0x8080808080808080ULL) != 0;
        const bool zero_in_b = ((b - 0x01010101u) & ~b & 0x80808080u) != 0;
        if (!zero_in_a && !zero_in_b) {
            std::memcpy(out, &a, 8);
            std::memcpy(out + 8, &b, 4);
            return;
        }
    }
    std::memcpy(out, PadName(line, start).data(), kNameSize);
}

}  // namespace

// The name is near the end of the line, so the last separator is looked for
// from there.
std::size_t BareNameStart(std::string_view path) {
    return std::max(AfterLast(path, '\\'), AfterLast(path, '/'));
}

FileName CutBareName(std::string_view line) {
    FileName name;
    PutBareName(line, BareNameStart(line), line.data() + line.size(), name.data());
    return name;
}

Cutter::Cutter(const DateText& today, std::size_t batch, Sink sink) : cut_(batch), sink_(std::move(sink)) {
    assert(batch > 0);
    FILCTR_REC fresh;
    fresh.fil_cnt = 1;
    fresh.fil_lastdate = today;
    EncodeRec(fresh, fresh_);
}

inline void Cutter::TakeCut(std::string_view line, std::size_t after, const char* readable) {
    const XmitLine kind = ClassifyLine(line);
    if (kind.cdrom)
        newcdr++;
    if (!kind.download)
        return;
    newdl++;
    char* rec = cut_.recs.get() + cut_.count * kRecSize;
    std::memcpy(rec, fresh_, kRecSize);
    PutBareName(line, after, readable, rec);
    if (++cut_.count == cut_.room)
        Hand();
}

void Cutter::Take(std::string_view line) {
    TakeCut(line, BareNameStart(line), line.data() + line.size());
}

// The lines of a block are found from three masks per 64 bytes: line ends,
// separators and carriage returns. A line's last separator is the highest
// separator bit below its line end, or failing that the last one of an
// earlier piece, when that lies within the line. A line whose only carriage
// return is the one before its line end is taken where it lies; one with
// any other (rare) is copied without them first, as LineReader does.
void Cutter::TakeBlock(std::string_view block) {
    const char* text = block.data();
    const std::size_t size = block.size();
    std::size_t start = 0;    // where the line being read starts
    std::size_t sep_end = 0;  // just after the last separator of the pieces before, 0 when none
    std::size_t cr_end = 0;   // just after the last carriage return of the pieces before, 0 when none
    for (std::size_t base = 0; base < size; base += kMarkSpan) {
        const char* piece = text + base;
        char tail[kMarkSpan];  // a short last piece, padded with zero bytes, which mark nothing
        if (size - base < kMarkSpan) {
            std::memset(tail, 0, kMarkSpan);
            std::memcpy(tail, piece, size - base);
            piece = tail;
        }
        const BytePiece bytes(piece);
        const std::uint64_t ends = bytes.Mark('\n');
        const std::uint64_t seps = bytes.Mark('\\', '/');
        const std::uint64_t crs = bytes.Mark('\r');
        for (std::uint64_t left = ends; left != 0; left &= left - 1) {
            const unsigned bit = static_cast<unsigned>(std::countr_zero(left));
            const std::size_t end = base + bit;
            // The bits of this piece that lie within the line, from its
            // start or the piece's to its end (bit is at most 63).
            const unsigned from = start > base ? static_cast<unsigned>(start - base) : 0;
            const std::uint64_t mine = ((std::uint64_t{1} << bit) - 1) & ~((std::uint64_t{1} << from) - 1);
            const std::uint64_t line_crs = crs & mine;
            if (cr_end <= start && (line_crs == 0 || line_crs == std::uint64_t{1} << (bit - 1))) {
                const std::uint64_t line_seps = seps & mine;
                std::size_t after = 0;
                if (line_seps != 0)
                    after = base + (kMarkSpan - static_cast<unsigned>(std::countl_zero(line_seps))) - start;
                else if (sep_end > start)
                    after = sep_end - start;
                TakeCut({text + start, end - start - (line_crs != 0)}, after, text + size);
            } else {
                TakeOdd({text + start, end - start});
            }
            start = end + 1;
        }
        if (seps != 0)
            sep_end = base + kMarkSpan - static_cast<unsigned>(std::countl_zero(seps));
        if (crs != 0)
            cr_end = base + kMarkSpan - static_cast<unsigned>(std::countl_zero(crs));
    }
    // The text's last line, without a line end.
    if (start < size)
        TakeOdd({text + start, size - start});
}

void Cutter::TakeOdd(std::string_view line) {
    odd_.assign(line);
    odd_.resize(static_cast<std::size_t>(DropReturns(odd_.data(), odd_.data() + odd_.size()) - odd_.data()));
    Take(odd_);
}

void Cutter::Finish() {
    if (cut_.count > 0)
        Hand();
}

void Cutter::EndBlock() {
    cut_.block_end = true;
    Hand();
}

// The sink may swap the downloads for room of its own, whatever it holds.
void Cutter::Hand() {
    sink_(cut_);
    cut_.count = 0;
    cut_.block_end = false;
}

namespace {

// text written out kBatch times, for the messages of a batch.
std::string Repeated(std::string_view text) {
    std::string block;
    for (std::size_t i = 0; i < DbTable::kBatch; i++)
        block += text;
    return block;
}

}  // namespace

Counter::Counter(DbTable& table, const DateText& today, std::ostream& out)
    : table_(table), today_(today), out_(out),
      cutter_(today, DbTable::kBatch, [this](Downloads& cut) { Count(cut); }) {}

void Counter::Finish() {
    cutter_.Finish();
    newdl = cutter_.newdl;
    newcdr = cutter_.newcdr;
}

// The messages go out as runs of one message, each in one write to the
// console's buffer from a block of that message written out many times.
void Counter::Count(const Downloads& cut) {
    static constexpr std::string_view kAdding = "Update.\nAdding file.\n";
    static constexpr std::string_view kUpdating = "Update.\nUpdating file stats.\n";
    static const std::string adding = Repeated(kAdding), updating = Repeated(kUpdating);
    hits_.resize(cut.count);
    table_.FindOrAdd(cut.recs.get(), cut.count, hits_.data());
    std::size_t run = 0;  // where the run of one message began
    for (std::size_t i = 0; i <= cut.count; i++) {
        if (i < cut.count && hits_[i].found) {
            table_.SetCount(hits_[i].rec, AddCount(DecodeRecCount(table_.rec(hits_[i].rec)), 1));
            table_.SetDate(hits_[i].rec, today_);
        }
        if (i > run && (i == cut.count || hits_[i].found != hits_[run].found || i - run == DbTable::kBatch)) {
            const bool found = hits_[run].found;
            const std::size_t size = (found ? kUpdating : kAdding).size() * (i - run);
            out_.rdbuf()->sputn((found ? updating : adding).data(), static_cast<std::streamsize>(size));
            run = i;
        }
    }
}

namespace {

// How many downloads the reading thread hands on at a time, and how many
// such chunks may wait to be counted: 8 MiB of room at most, touched only
// as far as the reading gets ahead.
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kDepth = 64;
// How many blocks of lines may wait for the cutting thread.
constexpr std::size_t kBlocks = 8;

// The most room the new database's file is given before its writing: that
// of a database of 2.8 million names.
constexpr std::uint64_t kRoomAhead = std::uint64_t{64} << 20;

struct Tally {
    std::uint64_t newdl = 0;
    std::uint64_t newcdr = 0;
    bool short_of_memory = false;  // a line of the list was longer than memory holds
};

// Reading and cutting the list take longer than looking the names up and
// counting them, so two threads of their own read and cut, from the moment
// this is made, while the database is loaded and then counted into, the
// downloads in their order: the reading thread reads every block of lines
// and cuts one in three itself, handing the others, copied, to the cutting
// thread. The counting side takes each block's downloads in turn
// from one and then the other, by the mark on each block's last chunk.
// Meanwhile only the reading thread calls the Env, but for the database's
// load and the console's writes, which the counting thread makes. A failure
// (an exception) of any side stops them all and goes on from the counting
// side; a failed read ends the list as before, with reader.failed(). Where
// the system gives no second cutting thread, the reading thread cuts every
// block; where it gives no thread at all, the list is read as it is counted.
class ListCutting {
public:
    ListCutting(LineReader& reader, const DateText& today)
        : reader_(reader), today_(today), cut_{Handoff<Downloads>(Room()), Handoff<Downloads>(Room())},
          blocks_(std::vector<std::string>(kBlocks)) {
        try {
            cutting_ = std::thread([this] { CutGiven(); });
            share_ = true;
        } catch (const std::system_error&) {
        }
        try {
            reading_ = std::thread([this] { CutAhead(); });
        } catch (const std::system_error&) {
        }
    }
    ~ListCutting() { StopAll(); }
    ListCutting(const ListCutting&) = delete;
    ListCutting& operator=(const ListCutting&) = delete;

    // Counts every download of the list into counter's table; the tally.
    Tally CountWith(Counter& counter) {
        if (!reading_.joinable()) {
            StopCutting();
            return Cut([&](Downloads& cut) { counter.Count(cut); }, false);
        }
        Downloads cut(kChunk);
        std::size_t block = 0;
        for (int side = 0; cut_[side].Get(cut);) {
            if (cut.count > 0)
                counter.Count(cut);
            if (cut.block_end && share_)
                side = SideOf(++block);
        }
        StopAll();
        if (failed_)
            std::rethrow_exception(failed_);
        if (given_failed_)
            std::rethrow_exception(given_failed_);
        Tally tally = tally_;
        tally.newdl += given_.newdl;
        tally.newcdr += given_.newcdr;
        tally.short_of_memory = tally.short_of_memory || given_.short_of_memory;
        return tally;
    }

private:
    // Which side cuts the n-th block of lines (from 0): the reading thread
    // (0) one in three, the cutting thread (1) the others, which leaves the
    // reading thread, which reads them all, as busy as the cutting thread.
    static int SideOf(std::size_t n) { return n % 3 == 0 ? 0 : 1; }

    static std::vector<Downloads> Room() {
        std::vector<Downloads> room;
        for (std::size_t i = 0; i < kDepth; i++)
            room.emplace_back(kChunk);
        return room;
    }

    // Stops every side that still runs, each of which may wait for another,
    // and then waits for them.
    void StopAll() {
        cut_[0].Stop();
        StopCutting();
        if (reading_.joinable())
            reading_.join();
    }
    // The cutting thread waits for blocks, not room: it is told there are no
    // more. The reading thread, if any, no longer waits to hand it blocks.
    void StopCutting() {
        cut_[1].Stop();
        blocks_.Stop();
        blocks_.Close();
        if (cutting_.joinable())
            cutting_.join();
    }

    void CutAhead() {
        try {
            tally_ = Cut([this](Downloads& cut) { cut_[0].Put(cut); }, share_);
        } catch (...) {
            failed_ = std::current_exception();
        }
        cut_[0].Close();
        blocks_.Close();
    }

    // The cutting thread: the blocks the reading thread hands on, each
    // marked at its end.
    void CutGiven() {
        try {
            Cutter cutter(today_, kChunk, [this](Downloads& cut) { cut_[1].Put(cut); });
            try {
                std::string block;
                while (blocks_.Get(block)) {
                    cutter.TakeBlock(block);
                    cutter.EndBlock();
                }
            } catch (const std::bad_alloc&) {
                given_.short_of_memory = true;
            }
            given_.newdl = cutter.newdl;
            given_.newcdr = cutter.newcdr;
        } catch (...) {
            given_failed_ = std::current_exception();
        }
        // Whatever ended it, the reading side is not kept waiting for room.
        blocks_.Stop();
        cut_[1].Close();
    }

    // Reads and cuts the whole list, handing the downloads to sink; when
    // `share`, the blocks SideOf gives the cutting thread go to it instead,
    // and each block's downloads are marked at their end. The tally. The
    // cutting holds nothing but the list's lines, so its running out of
    // memory is a failed read of the list; the sink's goes on.
    Tally Cut(const Cutter::Sink& sink, bool share) {
        bool sinking = false;
        Cutter cutter(today_, kChunk, [&](Downloads& cut) {
            sinking = true;
            sink(cut);
            sinking = false;
        });
        Tally tally;
        try {
            std::string_view block;
            std::string copy;
            for (std::size_t n = 0; !cut_[0].stopped() && reader_.NextBlock(block); n++) {
                if (!share) {
                    cutter.TakeBlock(block);
                } else if (SideOf(n) == 0) {
                    cutter.TakeBlock(block);
                    cutter.EndBlock();
                } else {
                    copy.assign(block);
                    blocks_.Put(copy);
                }
            }
            cutter.Finish();
        } catch (const std::bad_alloc&) {
            if (sinking)
                throw;
            tally.short_of_memory = true;
        }
        tally.newdl = cutter.newdl;
        tally.newcdr = cutter.newcdr;
        return tally;
    }

    LineReader& reader_;
    const DateText today_;
    Handoff<Downloads> cut_[2];  // the downloads of the reading thread's blocks, and of the cutting thread's
    Handoff<std::string> blocks_;  // blocks for the cutting thread
    Tally tally_;                  // the reading thread's
    Tally given_;                  // the cutting thread's
    std::exception_ptr failed_;
    std::exception_ptr given_failed_;
    std::thread cutting_;
    bool share_ = false;  // whether the cutting thread runs: set before the reading thread starts
    std::thread reading_;
};

CountResult CountInto(Replacement& db, File& xmit, const DateText& hdate, std::ostream& out) {
    LineReader reader(xmit);
    ListCutting cutting(reader, hdate);
    // The new database's file is made, with the room of the old one, on a
    // thread of its own while the old one loads and the list is counted: on
    // a file system in memory, taking the room costs as long as the writing.
    // Only so much room is taken ahead that a database too large to read
    // does not fill the disk meanwhile; a larger one's grows as it is written.
    FileInfo old;
    std::jthread preparing;
    try {
        if (db.file().Identify(old).ok() && old.size > 0)
            preparing = std::jthread([&db, size = std::min(old.size, kRoomAhead)] { db.Prepare(size); });
    } catch (const std::system_error&) {
        // No second thread: Commit makes the file itself.
    }
    std::string bytes;
    if (!ReadDatabase(db.file(), bytes).ok())
        return CountResult::DatabaseUnread;
    DbTable table;
    switch (table.Load(std::move(bytes))) {
    case LoadResult::Ok:
        break;
    case LoadResult::Empty:
        table.Create(NewDBS(hdate));
        break;
    case LoadResult::Damaged:
        return CountResult::DatabaseUnread;
    }

    Counter counter(table, hdate, out);
    const Tally tally = cutting.CountWith(counter);
    if (reader.failed() || tally.short_of_memory)
        return CountResult::ListUnread;

    FILCTR_HED hed = table.header();
    UpdateHeader(hed, hdate, tally.newdl, tally.newcdr);
    table.SetHeader(hed);
    if (preparing.joinable())
        preparing.join();
    const Committed done = db.Commit(table.bytes());
    if (!done.placed())
        return CountResult::NotWritten;
    // The new counts are in: the list is counted, whatever a crash may undo.
    return done.unflushed() ? CountResult::CountedUnflushed : CountResult::Counted;
}

}  // namespace

CountResult CountList(Replacement& db, File& xmit, const DateText& hdate, std::ostream& out) {
    try {
        return CountInto(db, xmit, hdate, out);
    } catch (const std::bad_alloc&) {
        // The database, or what it grew to, is larger than memory: a read of
        // it that failed. Nothing was written.
        return CountResult::DatabaseUnread;
    }
}

LogName StoreLogName(std::string_view path, bool utf8) {
    LogName name;
    const std::string_view bare = path.substr(BareNameStart(path));
    bool exact = true;
    name.full = utf8 ? Utf8ToCp437Or(bare, '?', &exact) : std::string(bare);
    name.lacked = !exact;
    for (char& c : name.full) {
        if (IsControlByte(c)) {
            c = '?';
            name.control = true;
        }
    }
    name.stored = MakeFileName(name.full);
    return name;
}

DatedCounter::DatedCounter(DbTable& table, bool keep_later)
    : table_(table), keep_later_(keep_later), waiting_(DbTable::kBatch) {}

void DatedCounter::Take(const FileName& name, const DateText& day) {
    FILCTR_REC rec;
    rec.fil_name = name;
    rec.fil_cnt = 1;
    rec.fil_lastdate = day;
    EncodeRec(rec, waiting_.recs.get() + waiting_.count * kRecSize);
    if (++waiting_.count == waiting_.room)
        Finish();
}

void DatedCounter::Finish() {
    Count(waiting_.recs.get(), waiting_.count);
    waiting_.count = 0;
}

void DatedCounter::Count(const char* recs, std::size_t n) {
    hits_.resize(n);
    table_.FindOrAdd(recs, n, hits_.data());
    for (std::size_t i = 0; i < n; i++) {
        if (!hits_[i].found)
            continue;  // added as it came: count 1, its day
        const std::size_t at = hits_[i].rec;
        table_.SetCount(at, AddCount(DecodeRecCount(table_.rec(at)), 1));
        const DateText day = DecodeRecDate(recs + i * kRecSize);
        table_.SetDate(at, keep_later_ ? LaterDateText(DecodeRecDate(table_.rec(at)), day) : day);
    }
    counted += n;
}

}  // namespace qx
