#include "merging.h"

#include <string>
#include <string_view>

#include "dates.h"
#include "hostfiles.h"
#include "platform.h"
#include "replacement.h"
#include "textlines.h"

namespace qx {

namespace {

// Reads one node's database whole. A node that cannot be opened or read, or
// whose file is shorter than its header, is reported and passed over. Its
// records are only read in order, so they need no index.
bool ReadNode(Env& sys, const std::string& gtfrom, FILCTR_HED& hedfrom,
              std::vector<FILCTR_REC>& fromrecs, std::ostream& out) {
    File from;
    switch (OpenFile(sys, gtfrom, OpenMode::Read, from)) {
    case OpenStatus::Ok:
        break;
    case OpenStatus::NotRegular:
        out << "Cannot read " << gtfrom << ".\n";
        return false;
    default:
        out << "Cannot open " << gtfrom << ".\n";
        return false;
    }
    std::string bytes;
    if (!ReadAll(from, bytes) || DecodeDatabase(bytes, hedfrom, fromrecs) != LoadResult::Ok) {
        out << "Cannot read " << gtfrom << ".\n";
        return false;
    }
    return true;
}

}  // namespace

void CombineHeaders(FILCTR_HED& hedtots, const FILCTR_HED& hedfrom) {
    if (ToJul(hedtots.start_date.data()) > ToJul(hedfrom.start_date.data()))
        hedtots.start_date = hedfrom.start_date;
    if (ToJul(hedtots.last_date.data()) > ToJul(hedfrom.last_date.data()))
        hedtots.last_date = hedfrom.last_date;
    hedtots.num_fildls = AddTotal(hedtots.num_fildls, hedfrom.num_fildls);
    hedtots.num_cdroms = AddTotal(hedtots.num_cdroms, hedfrom.num_cdroms);
    hedtots.update = 'y';
}

int UpFileStats(const std::vector<FILCTR_REC>& fromrecs, DbTable& tots, std::ostream& out) {
    out << "Update.\n";
    // The node's records come in the node's order, not the totals': the
    // totals' memory for the names a few records ahead is asked for early,
    // so that those reads overlap (see NameIndex).
    constexpr std::size_t kSlotAhead = 16;
    constexpr std::size_t kRecordAhead = 8;
    const std::size_t count = fromrecs.size();
    for (std::size_t i = 0; i < count; i++) {
        if (i + kSlotAhead < count)
            tots.index.PrefetchSlot(FileNameHash{}(fromrecs[i + kSlotAhead].fil_name));
        if (i + kRecordAhead < count)
            tots.index.PrefetchRecord(FileNameHash{}(fromrecs[i + kRecordAhead].fil_name), tots.recs);
        const FILCTR_REC& fromrec = fromrecs[i];
        const std::uint64_t hash = FileNameHash{}(fromrec.fil_name);
        FindResult hit = FindOrAdd(tots, fromrec, hash);
        if (!hit.found) {
            out << "Adding file.\n";
            continue;
        }
        out << "Updating file stats.\n";
        FILCTR_REC& dload = *hit.rec;
        dload.fil_cnt = AddCount(dload.fil_cnt, fromrec.fil_cnt);
        if (ToJul(dload.fil_lastdate.data()) < ToJul(fromrec.fil_lastdate.data()))
            dload.fil_lastdate = fromrec.fil_lastdate;
    }
    return 0;
}

int RunMerge(const RunEnv& env) {
    std::ostream& out = env.out;
    out << "QXMERGE by Quillandrex\nBeta version 1. Released 5/6/93\n";
    HostPaths paths;
    if (GetGTPath(Program::Merge, env.gtpath, out, paths) != 0)
        return 1;

    File list;
    if (OpenFile(env.sys, paths.gtlist, OpenMode::ReadAny, list) != OpenStatus::Ok) {
        out << "Cannot open " << paths.gtlist << " for reading.\n";
        return 2;
    }

    // The totals stay locked until the new ones are in place, so two runs on
    // one host merge one after the other; a run that does not get that far
    // leaves no file where there was none. The old contents are never read:
    // the totals are rebuilt from the nodes alone on every run.
    Replacement totsfile(env.sys);
    if (totsfile.Hold(paths.gttots, true) != OpenStatus::Ok) {
        out << "Cannot create " << paths.gttots << ".\n";
        return 2;
    }

    DbTable tots;
    bool firsttot = true;
    LineReader reader(list);
    std::string_view line;
    while (reader.Next(line)) {
        const std::string gtfrom = JoinPath(line, "GT_DWNLD.DBS");
        FILCTR_HED hedfrom;
        std::vector<FILCTR_REC> fromrecs;
        if (!ReadNode(env.sys, gtfrom, hedfrom, fromrecs, out))
            continue;
        if (firsttot) {
            tots.hed = hedfrom;
            firsttot = false;
        } else {
            CombineHeaders(tots.hed, hedfrom);
        }
        UpFileStats(fromrecs, tots, out);
    }
    if (reader.failed()) {
        out << "Cannot read " << paths.gtlist << ".\n";
        return 2;
    }

    // With no node merged the totals are left empty.
    const std::string bytes = firsttot ? std::string() : EncodeTable(tots);
    if (!totsfile.Commit(bytes)) {
        out << "Cannot write " << paths.gttots << ".\n";
        return 2;
    }
    return 0;
}

}  // namespace qx
