#include "counting.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "bytemarks.h"
#include "dates.h"
#include "hostfiles.h"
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
        const std::size_t have = line.size() - start;
        if (have < 8) {
            const std::uint64_t kept = (std::uint64_t{1} << (8 * have)) - 1;
            a = (a & kept) | (kSpaces & ~kept);
            b = static_cast<std::uint32_t>(kSpaces);
        } else if (have < kNameSize) {
            const std::uint32_t kept = (std::uint32_t{1} << (8 * (have - 8))) - 1;
            b = (b & kept) | (static_cast<std::uint32_t>(kSpaces) & ~kept);
        }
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

FileName CutBareName(std::string_view line) {
    // The name is near the end of the line, so the last separator is looked
    // for from there.
    FileName name;
    const std::size_t after = std::max(AfterLast(line, '\\'), AfterLast(line, '/'));
    PutBareName(line, after, line.data() + line.size(), name.data());
    return name;
}

Counter::Counter(DbTable& table, const DateText& today, std::ostream& out)
    : table_(table), today_(today), out_(out) {
    // Only the name differs between the records waiting.
    FILCTR_REC fresh;
    fresh.fil_cnt = 1;
    fresh.fil_lastdate = today_;
    for (std::size_t i = 0; i < DbTable::kBatch; i++)
        EncodeRec(fresh, waiting_.data() + i * kRecSize);
}

inline void Counter::TakeCut(std::string_view line, std::size_t after, const char* readable) {
    const XmitLine kind = ClassifyLine(line);
    if (kind.cdrom)
        newcdr++;
    if (!kind.download)
        return;
    newdl++;
    // The hash is taken while the name is at hand, and the lookup's memory
    // asked for a batch before it is needed.
    char* rec = waiting_.data() + count_ * kRecSize;
    PutBareName(line, after, readable, rec);
    hashes_[count_] = DbTable::HashOf(RecNameBytes(rec));
    table_.Prefetch(hashes_[count_]);
    if (++count_ == DbTable::kBatch)
        Count();
}

void Counter::Take(std::string_view line) {
    TakeCut(line, std::max(AfterLast(line, '\\'), AfterLast(line, '/')), line.data() + line.size());
}

// The lines of a block are found from three masks per 64 bytes: line ends,
// separators and carriage returns. A line's last separator is the highest
// separator bit below its line end, or failing that the last one of an
// earlier piece, when that lies within the line. A line whose only carriage
// return is the one before its line end is taken where it lies; one with
// any other (rare) is copied without them first, as LineReader does.
void Counter::TakeBlock(std::string_view block) {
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
            // The bits of this piece that lie within the line.
            std::uint64_t mine = bit ? ~std::uint64_t{0} >> (kMarkSpan - bit) : 0;
            if (start > base)
                mine &= ~std::uint64_t{0} << (start - base);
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

void Counter::TakeOdd(std::string_view line) {
    odd_.assign(line);
    odd_.resize(static_cast<std::size_t>(DropReturns(odd_.data(), odd_.data() + odd_.size()) - odd_.data()));
    Take(odd_);
}

void Counter::Finish() {
    Count();
}

// The messages of a batch are put together and go out in one write to the
// console's buffer.
void Counter::Count() {
    static constexpr std::string_view kAdding = "Update.\nAdding file.\n";
    static constexpr std::string_view kUpdating = "Update.\nUpdating file stats.\n";
    char said[DbTable::kBatch * kUpdating.size()];
    char* put = said;
    table_.FindOrAdd(waiting_.data(), hashes_.data(), count_, hits_.data());
    for (std::size_t i = 0; i < count_; i++) {
        const DbTable::Hit hit = hits_[i];
        if (hit.found) {
            std::memcpy(put, kUpdating.data(), kUpdating.size());
            put += kUpdating.size();
            table_.SetCount(hit.rec, AddCount(DecodeRecCount(table_.rec(hit.rec)), 1));
            table_.SetDate(hit.rec, today_);
        } else {
            std::memcpy(put, kAdding.data(), kAdding.size());
            put += kAdding.size();
        }
    }
    out_.rdbuf()->sputn(said, put - said);
    count_ = 0;
}

int RunCount(const RunEnv& env) {
    std::ostream& out = env.out;
    out << "QXCOUNT by Quillandrex\nBeta version 1. Released 5/6/93\n";
    HostPaths paths;
    if (GetGTPath(Program::Count, env.gtpath, out, paths) != 0)
        return 1;
    const DateText hdate = MakeDateText(env.today);

    File xmit;
    if (!OpenFile(env.sys, paths.gtxmit, OpenMode::ReadAny, xmit).ok()) {
        out << "Cannot open " << paths.gtxmit << " for reading.\n";
        return 2;
    }

    // The database stays locked until its new contents are in place, so two
    // runs on one directory count one after the other. A run that does not
    // get that far leaves no file where there was none.
    Replacement db(env.sys);
    if (!db.Hold(paths.gtdldb, true).ok()) {
        out << "Cannot create " << paths.gtdldb << ".\n";
        return 2;
    }
    auto fail = [&](const char* what, const std::string& path) {
        out << what << path << ".\n";
        return 2;
    };

    std::string bytes;
    if (!ReadDatabase(db.file(), bytes).ok())
        return fail("Cannot read ", paths.gtdldb);
    DbTable table;
    switch (table.Load(std::move(bytes))) {
    case LoadResult::Ok:
        break;
    case LoadResult::Empty:
        table.Create(NewDBS(hdate));
        break;
    case LoadResult::Damaged:
        return fail("Cannot read ", paths.gtdldb);
    }

    Counter counter(table, hdate, out);
    LineReader reader(xmit);
    std::string_view block;
    while (reader.NextBlock(block))
        counter.TakeBlock(block);
    counter.Finish();
    if (reader.failed())
        return fail("Cannot read ", paths.gtxmit);

    FILCTR_HED hed = table.header();
    UpdateHeader(hed, hdate, counter.newdl, counter.newcdr);
    table.SetHeader(hed);
    if (!db.Commit(table.bytes()).ok())
        return fail("Cannot write ", paths.gtdldb);
    return 0;
}

}  // namespace qx
