// The transfer-list line rules on arbitrary lines: which lines count, the
// bare name cut from them, and the table the downloads go into.
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "counting.h"
#include "dates.h"
#include "dbformat.h"
#include "dbtable.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const qx::DateText today = qx::MakeDateText({1993, 5, 6});
    qx::DbTable table;
    table.Create(qx::NewDBS(today));
    std::ostringstream out;
    // The lines go through the counter the program runs, names and all.
    qx::Counter counter(table, today, out);
    std::vector<qx::FileName> names;
    std::uint64_t cdroms = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);

        const qx::XmitLine kind = qx::ClassifyLine(line);
        const bool counted = line.size() >= 14 && (line[13] == '0' || line[13] == '1');
        FUZZ_CHECK(kind.cdrom == (counted && line[13] == '1'));
        FUZZ_CHECK(kind.download == (counted && line[11] == '0'));

        // The bare name holds no directory and no zero byte.
        const qx::FileName name = qx::CutBareName(line);
        for (char c : name)
            FUZZ_CHECK(c != '\\' && c != '/' && c != '\0');
        if (kind.download)
            names.push_back(name);
        if (kind.cdrom)
            cdroms++;
        counter.Take(line);
    }
    counter.Finish();
    FUZZ_CHECK(counter.newdl == names.size());
    FUZZ_CHECK(counter.newcdr == cdroms);
    for (const qx::FileName& name : names) {
        const qx::FILCTR_REC rec = qx::DecodeRec(table.rec(IndexedAt(table, name)));
        FUZZ_CHECK(rec.fil_name == name);
        FUZZ_CHECK(rec.fil_lastdate == today);
    }

    // One record per name, the index pointing at it, every download counted.
    FUZZ_CHECK(table.names() == table.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < table.size(); i++) {
        const qx::FILCTR_REC rec = qx::DecodeRec(table.rec(i));
        FUZZ_CHECK(IndexedAt(table, rec.fil_name) == i);
        FUZZ_CHECK(rec.fil_cnt >= 1);
        total += static_cast<std::uint64_t>(rec.fil_cnt);
    }
    if (names.size() < 32767)
        FUZZ_CHECK(total == names.size());
    FUZZ_CHECK(table.bytes().size() == qx::kHedSize + qx::kRecSize * table.size());

    // The program takes the list as blocks of whole lines, carriage returns
    // and all; that counts as the lines the reader's rules give, each taken
    // alone, do: the same messages, totals and records.
    std::string_view whole(reinterpret_cast<const char*>(data), size);
    qx::DbTable by_block, by_line;
    by_block.Create(qx::NewDBS(today));
    by_line.Create(qx::NewDBS(today));
    std::ostringstream block_out, line_out;
    qx::Counter blocks(by_block, today, block_out), lines(by_line, today, line_out);
    blocks.TakeBlock(whole);
    blocks.Finish();
    std::string plain(whole);
    std::erase(plain, '\r');
    std::string_view rest = plain;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        lines.Take(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    lines.Finish();
    FUZZ_CHECK(blocks.newdl == lines.newdl && blocks.newcdr == lines.newcdr);
    FUZZ_CHECK(block_out.str() == line_out.str());
    FUZZ_CHECK(by_block.bytes() == by_line.bytes());
    return 0;
}
