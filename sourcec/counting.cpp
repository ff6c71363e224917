#include "counting.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>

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

}  // namespace

FileName CutBareName(std::string_view line) {
    // The name is near the end of the line, so the last separator is looked
    // for from there.
    std::size_t start = kNameColumn;
    const std::size_t sep = std::max(AfterLast(line, '\\'), AfterLast(line, '/'));
    if (sep > 0) {
        start = sep;
    } else {
        std::size_t colon = line.rfind(':');
        if (colon != std::string_view::npos && colon >= kNameColumn)
            start = colon + 1;
    }

    FileName name;
    name.fill(' ');
    const std::size_t have = start < line.size() ? std::min(kNameSize, line.size() - start) : 0;
    std::memcpy(name.data(), line.data() + start, have);
    // A zero byte would end the name for anything that reads it as text.
    std::replace(name.begin(), name.end(), '\0', ' ');
    return name;
}

void Counter::Take(std::string_view line) {
    const XmitLine kind = ClassifyLine(line);
    if (kind.cdrom)
        newcdr++;
    if (!kind.download)
        return;
    newdl++;
    FILCTR_REC fresh;
    fresh.fil_name = CutBareName(line);
    fresh.fil_cnt = 1;
    fresh.fil_lastdate = today_;
    EncodeRec(fresh, waiting_.data() + count_ * kRecSize);
    if (++count_ == DbTable::kBatch)
        Count();
}

void Counter::Finish() {
    Count();
}

// Each download's messages go out in one write to the console's buffer.
void Counter::Count() {
    static constexpr std::string_view kAdding = "Update.\nAdding file.\n";
    static constexpr std::string_view kUpdating = "Update.\nUpdating file stats.\n";
    table_.FindOrAdd(waiting_.data(), count_, hits_.data());
    for (std::size_t i = 0; i < count_; i++) {
        const DbTable::Hit hit = hits_[i];
        const std::string_view say = hit.found ? kUpdating : kAdding;
        out_.rdbuf()->sputn(say.data(), static_cast<std::streamsize>(say.size()));
        if (hit.found) {
            table_.SetCount(hit.rec, AddCount(DecodeRecCount(table_.rec(hit.rec)), 1));
            table_.SetDate(hit.rec, today_);
        }
    }
    count_ = 0;
}

namespace {

// Counts the transfer list into the held database and puts the new database
// in place; the exit status.
int CountInto(Replacement& db, File& xmit, const HostPaths& paths, const DateText& hdate, std::ostream& out) {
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
    std::string_view line;
    while (reader.Next(line))
        counter.Take(line);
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

}  // namespace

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
    try {
        return CountInto(db, xmit, paths, hdate, out);
    } catch (const std::bad_alloc&) {
        // The database, or what it grew to, is larger than memory: a read of
        // it that failed. Nothing was written.
        out << "Cannot read " << paths.gtdldb << ".\n";
        return 2;
    }
}

}  // namespace qx
