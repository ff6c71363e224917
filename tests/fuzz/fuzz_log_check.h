// The check every log reader's fuzz target makes: a log taken in pieces of
// any size, with lines of any length, comes to what its whole lines, each
// read alone by its kind's reader, come to; no line longer than the bound is
// read; what is counted goes into a table whose records hold no control
// byte, each name once.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "counting.h"
#include "cp437.h"
#include "dates.h"
#include "dbtable.h"
#include "fuzz_check.h"
#include "logformats.h"
#include "logscan.h"

namespace qxfuzz {

// The first two bytes choose the size of the pieces and the longest line
// taken, the rest is the log.
struct Shape {
    std::size_t piece;
    std::size_t max_line;
    std::string_view text;
};

inline Shape ShapeOf(const std::uint8_t* data, std::size_t size) {
    const std::size_t piece = size > 0 ? 1 + data[0] % 97 : 1;
    const std::size_t max_line = size > 1 ? 1 + data[1] * 4 : qx::kMaxLogLine;
    const std::size_t skip = size < 2 ? size : 2;
    return {piece, max_line, {reinterpret_cast<const char*>(data) + skip, size - skip}};
}

inline void CheckBoardLog(qx::LogKind kind, const std::uint8_t* data, std::size_t size) {
    const Shape shape = ShapeOf(data, size);
    const qx::DateText today = qx::MakeDateText({2027, 1, 6});

    // Taken in pieces, the downloads counted into a table.
    qx::DbTable table;
    table.Create(qx::NewDBS(today));
    qx::DatedCounter counter(table, true);
    std::vector<std::string> scanned;
    qx::BoardScan scan(kind, shape.max_line, [&](const qx::LineRead& read) {
        FUZZ_CHECK(read.kind == qx::LineKind::Download && read.files() > 0);
        for (std::size_t i = 0; i < read.files(); i++) {
            const std::string_view path = read.path(i);
            scanned.emplace_back(path);
            const bool utf8 = qx::CodesOf(kind) == qx::NameCodes::Utf8 ||
                              (qx::CodesOf(kind) == qx::NameCodes::Utf8WhenValid && qx::IsValidUtf8(path));
            const qx::LogName name = qx::StoreLogName(path, utf8);
            for (char c : name.stored)
                FUZZ_CHECK(!qx::IsControlByte(c));
            FUZZ_CHECK(name.stored == qx::MakeFileName(name.full));
            counter.Take(name.stored, read.day ? qx::MakeDateText(*read.day) : today);
        }
    });
    for (std::size_t at = 0; at < shape.text.size(); at += shape.piece)
        FUZZ_CHECK(scan.Take(shape.text.substr(at, shape.piece)));
    counter.Finish();

    // Each whole line read alone.
    std::vector<std::string> alone;
    std::uint64_t lines = 0, download_lines = 0, failed = 0, taken = 0;
    qx::LineRead read;
    std::size_t at = 0;
    for (std::size_t nl; (nl = shape.text.find('\n', at)) != std::string_view::npos; at = nl + 1) {
        lines++;
        taken = nl + 1;
        std::string_view line = shape.text.substr(at, nl - at);
        if (line.size() > shape.max_line)
            continue;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        qx::ReadLogLine(kind, line, read);
        // A line without its kind's mark is of another kind.
        if (line.find(qx::LineMark(kind)) == std::string_view::npos)
            FUZZ_CHECK(read.kind == qx::LineKind::Other);
        if (read.kind == qx::LineKind::Failed)
            failed++;
        if (read.kind != qx::LineKind::Download)
            continue;
        download_lines++;
        for (std::size_t i = 0; i < read.files(); i++)
            alone.emplace_back(read.path(i));
    }
    FUZZ_CHECK(scan.lines() == lines && scan.download_lines == download_lines && scan.failed == failed);
    FUZZ_CHECK(scan.taken() == taken && scan.downloads == alone.size());
    FUZZ_CHECK(scanned == alone);

    // One record per name, every download in it.
    FUZZ_CHECK(table.names() == table.size());
    FUZZ_CHECK(counter.counted == alone.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < table.size(); i++) {
        const qx::FILCTR_REC rec = qx::DecodeRec(table.rec(i));
        FUZZ_CHECK(rec.fil_cnt >= 1);
        FUZZ_CHECK(qx::ParseDateText(rec.fil_lastdate).has_value());
        total += static_cast<std::uint64_t>(rec.fil_cnt);
    }
    if (alone.size() < 32767)
        FUZZ_CHECK(total == alone.size());
}

// The transfer list: taken in pieces of any size as DOS text, a byte 0x1A
// ending it, it counts into a table what the counter of qxcount counts from
// its lines, each taken alone.
inline void CheckXmitLog(const std::uint8_t* data, std::size_t size) {
    const Shape shape = ShapeOf(data, size);
    const qx::DateText today = qx::MakeDateText({1993, 5, 6});
    qx::DbTable pieces, lines;
    pieces.Create(qx::NewDBS(today));
    lines.Create(qx::NewDBS(today));

    qx::DatedCounter counter(pieces, false);
    qx::XmitScan scan(today, shape.max_line, [&](qx::Downloads& cut) { counter.Count(cut.recs.get(), cut.count); });
    bool going = true;
    for (std::size_t at = 0; at < shape.text.size() && going; at += shape.piece)
        going = scan.Take(shape.text.substr(at, shape.piece));
    scan.Finish();

    std::ostringstream out;
    qx::Counter reference(lines, today, out);
    const std::size_t eot = shape.text.find('\x1A');
    FUZZ_CHECK(going == (eot == std::string_view::npos));
    const std::string_view text = shape.text.substr(0, eot);
    std::uint64_t count = 0, taken = 0;
    std::string line;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string_view::npos; at = nl + 1) {
        count++;
        taken = nl + 1;
        if (nl - at > shape.max_line)
            continue;
        line.assign(text.substr(at, nl - at));
        std::erase(line, '\r');
        reference.Take(line);
    }
    if (eot != std::string_view::npos) {
        taken = eot;
        line.assign(text.substr(at));
        if (line.size() > shape.max_line) {
            count++;
        } else {
            std::erase(line, '\r');
            count += !line.empty();
            reference.Take(line);
        }
    }
    reference.Finish();
    FUZZ_CHECK(scan.lines() == count && scan.taken() == taken);
    FUZZ_CHECK(scan.downloads() == reference.newdl && scan.cdroms() == reference.newcdr);
    FUZZ_CHECK(counter.counted == reference.newdl);
    FUZZ_CHECK(pieces.bytes() == lines.bytes());
}

}  // namespace qxfuzz
