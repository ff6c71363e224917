#include "counting.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "hostfiles.h"
#include "platform.h"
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

// Each download's messages go out in one write to the console's buffer.
void CountDownload(const FileName& name, std::uint64_t hash, DbTable& table,
                   const DateText& today, std::ostream& out) {
    static constexpr std::string_view kAdding = "Update.\nAdding file.\n";
    static constexpr std::string_view kUpdating = "Update.\nUpdating file stats.\n";
    FILCTR_REC fresh;
    fresh.fil_name = name;
    fresh.fil_cnt = 1;
    fresh.fil_lastdate = today;
    FindResult hit = FindOrAdd(table, fresh, hash);
    const std::string_view say = hit.found ? kUpdating : kAdding;
    out.rdbuf()->sputn(say.data(), static_cast<std::streamsize>(say.size()));
    if (hit.found) {
        hit.rec->fil_cnt = AddCount(hit.rec->fil_cnt, 1);
        hit.rec->fil_lastdate = today;
    }
}

// The downloads of the list, counted in order a few names behind the reading:
// a name's memory is asked for when it is read and used when it is counted,
// so that in a large database the waits for several names overlap.
class DownloadQueue {
public:
    DownloadQueue(DbTable& table, const DateText& today, std::ostream& out)
        : table_(table), today_(today), out_(out) {}

    void Add(const FileName& name) {
        const std::uint64_t hash = FileNameHash{}(name);
        table_.index.PrefetchSlot(hash);
        if (count_ >= kRecordAt)
            table_.index.PrefetchRecord(waiting_[(next_ + kDepth - kRecordAt) % kDepth].hash, table_.recs);
        if (count_ == kDepth)
            Count(waiting_[next_]);
        else
            count_++;
        waiting_[next_] = {name, hash};
        next_ = (next_ + 1) % kDepth;
    }

    // Counts the names still waiting, oldest first.
    void Drain() {
        for (; count_ > 0; count_--)
            Count(waiting_[(next_ + kDepth - count_) % kDepth]);
    }

private:
    struct Waiting {
        FileName name;
        std::uint64_t hash;
    };
    static constexpr std::size_t kDepth = 16;    // names read ahead of the counting
    static constexpr std::size_t kRecordAt = 8;  // how far back a slot has surely arrived

    void Count(const Waiting& w) { CountDownload(w.name, w.hash, table_, today_, out_); }

    DbTable& table_;
    const DateText& today_;
    std::ostream& out_;
    std::array<Waiting, kDepth> waiting_{};
    std::size_t next_ = 0;   // where the next name goes
    std::size_t count_ = 0;  // names waiting
};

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
    if (std::memchr(name.data(), '\0', have) != nullptr) {
        for (std::size_t i = 0; i < have; i++) {
            if (start + i >= kNameColumn && name[i] == '\0')
                name[i] = ' ';
        }
    }
    return name;
}

void UpFileStats(std::string_view line, DbTable& table, const DateText& today, std::ostream& out) {
    const FileName name = CutBareName(line);
    CountDownload(name, FileNameHash{}(name), table, today, out);
}

int RunCount(const RunEnv& env) {
    std::ostream& out = env.out;
    out << "QXCOUNT by Quillandrex\nBeta version 1. Released 5/6/93\n";
    HostPaths paths;
    if (GetGTPath(Program::Count, env.gtpath, out, paths) != 0)
        return 1;
    const DateText hdate = MakeDateText(env.today);

    File xmit;
    if (OpenForReading(paths.gtxmit, xmit) != OpenStatus::Ok) {
        out << "Cannot open " << paths.gtxmit << " for reading.\n";
        return 2;
    }

    // The database stays locked until its new contents are in place, so two
    // runs on one directory count one after the other.
    File db;
    bool created = false;
    if (OpenLocked(paths.gtdldb, true, db, &created) != OpenStatus::Ok) {
        out << "Cannot create " << paths.gtdldb << ".\n";
        return 2;
    }
    // A failed run leaves no file where there was none.
    auto fail = [&](const char* what, const std::string& path) {
        out << what << path << ".\n";
        if (created)
            RemoveFile(paths.gtdldb);
        return 2;
    };

    std::string bytes;
    if (!ReadRest(db, bytes))
        return fail("Cannot read ", paths.gtdldb);
    DbTable table;
    switch (LoadDatabase(bytes, table)) {
    case LoadResult::Ok:
        break;
    case LoadResult::Empty:
        table.hed = NewDBS(hdate);
        break;
    case LoadResult::Damaged:
        return fail("Cannot read ", paths.gtdldb);
    }

    std::uint64_t newdl = 0;
    std::uint64_t newcdr = 0;
    DownloadQueue queue(table, hdate, out);
    LineReader reader(xmit);
    std::string_view line;
    while (reader.Next(line)) {
        XmitLine kind = ClassifyLine(line);
        if (kind.cdrom)
            newcdr++;
        if (kind.download) {
            newdl++;
            queue.Add(CutBareName(line));
        }
    }
    queue.Drain();
    if (reader.failed())
        return fail("Cannot read ", paths.gtxmit);

    UpdateHeader(table.hed, hdate, newdl, newcdr);
    EncodeDatabase(table.hed, table.recs, bytes);  // into the memory the old one was read to
    if (!ReplaceFile(paths.gtdldb, bytes))
        return fail("Cannot write ", paths.gtdldb);
    return 0;
}

}  // namespace qx
