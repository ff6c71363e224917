#include "merging.h"

#include <cassert>
#include <algorithm>
#include <new>
#include <cstring>
#include <string>
#include <string_view>

#include "cp437.h"
#include "dates.h"
#include "hostfiles.h"
#include "platform.h"
#include "replacement.h"
#include "textlines.h"

namespace qx {

namespace {

// Reads one node's database whole, into memory that serves every node in
// turn, as reader could (as root, a node list's owner reads only what they
// may: a node they could not open is one that cannot be opened), and takes
// from allowed the permission bits the node's file lacks. A node that
// cannot be opened or read (one larger than memory too), or whose file is
// shorter than its header, is reported and passed over, before any of it is
// merged.
bool ReadNode(Env& sys, const Reader& reader, const std::string& gtfrom, std::string& bytes,
              std::uint32_t& allowed, std::ostream& out) {
    File from;
    const Status opened = OpenFileFor(sys, gtfrom, reader, from);
    if (opened.Is(Status::Code::NotRegular)) {
        out << "Cannot read " << ShownPath(gtfrom) << ".\n";
        return false;
    }
    if (!opened.ok()) {
        out << "Cannot open " << ShownPath(gtfrom) << ".\n";
        return false;
    }
    FileInfo info;
    if (!from.Identify(info).ok() || !ReadAll(from, bytes).ok() || bytes.size() < kHedSize) {
        out << "Cannot read " << ShownPath(gtfrom) << ".\n";
        return false;
    }
    allowed &= info.permissions;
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

namespace {

// Sums a node's record into the totals record it was found as: counts
// added, the later last-download date kept. Equal dates need no ordinal
// date.
void AddInto(DbTable& tots, std::size_t at, const char* fromrec) {
    const char* dload = tots.rec(at);
    tots.SetCount(at, AddCount(DecodeRecCount(dload), DecodeRecCount(fromrec)));
    const char* fromdate = RecDateBytes(fromrec);
    const char* date = RecDateBytes(dload);
    if (std::memcmp(date, fromdate, kDateSize) != 0 && ToJul(date) < ToJul(fromdate))
        tots.SetDate(at, DecodeRecDate(fromrec));
}

}  // namespace

// The node's records are looked up in batches, each batch's names hashed and
// their slots asked for while the batch before is looked up, so that the
// memory of a large totals file arrives before it is needed. The messages of
// a batch go to the console in one write.
int UpFileStats(std::string_view fromrecs, DbTable& tots, std::ostream& out) {
    assert(!tots.bytes().empty());
    static constexpr std::string_view kAdding = "Adding file.\n";
    static constexpr std::string_view kUpdating = "Updating file stats.\n";
    constexpr std::size_t kBatch = DbTable::kBatch;
    out << "Update.\n";
    const std::size_t count = fromrecs.size() / kRecSize;
    std::uint64_t hashes[2][kBatch];
    auto ask = [&](std::size_t from, std::uint64_t* into) {
        const std::size_t n = std::min(kBatch, count - from);
        for (std::size_t i = 0; i < n; i++) {
            into[i] = DbTable::HashOf(RecNameBytes(fromrecs.data() + (from + i) * kRecSize));
            tots.Prefetch(into[i]);
        }
    };
    if (count > 0)
        ask(0, hashes[0]);
    DbTable::Hit hits[kBatch];
    char said[kBatch * kUpdating.size()];
    for (std::size_t done = 0, turn = 0; done < count; done += kBatch, turn ^= 1) {
        const std::size_t n = std::min(kBatch, count - done);
        if (done + kBatch < count)
            ask(done + kBatch, hashes[turn ^ 1]);
        const char* batch = fromrecs.data() + done * kRecSize;
        tots.FindOrAdd(batch, hashes[turn], n, hits);
        char* put = said;
        for (std::size_t i = 0; i < n; i++) {
            const std::string_view say = hits[i].found ? kUpdating : kAdding;
            std::memcpy(put, say.data(), say.size());
            put += say.size();
            if (hits[i].found)
                AddInto(tots, hits[i].rec, batch + i * kRecSize);
        }
        out.rdbuf()->sputn(said, put - said);
    }
    return 0;
}

int RunMerge(const RunEnv& env) {
    std::ostream& out = env.out;
    out << "QXMERGE by Quillandrex\nBeta version 1. Released 5/6/93\n";
    HostPaths paths;
    if (GetGTPath(Program::Merge, env.gtpath, out, paths) != 0)
        return 1;
    // The merger writes no date of its own (the totals' dates are the
    // nodes'), but the kit does not run in part on a clock it cannot date
    // with: this run stops as the counter's and the bulletin's would.
    if (!TakeToday(env.today, out))
        return 2;

    File list;
    if (!OpenFile(env.sys, paths.gtlist, OpenMode::ReadAny, list).ok()) {
        out << "Cannot open " << ShownPath(paths.gtlist) << " for reading.\n";
        return 2;
    }
    // Whom the nodes are read for: as root, the list's owner, unless the
    // list is root's alone (see Env::ReaderOf). Nobody can be told: nothing
    // is merged.
    Reader reader;
    if (!env.sys.ReaderOf(paths.gtlist, list.handle(), reader).ok()) {
        out << "Cannot read " << ShownPath(paths.gtlist) << ".\n";
        return 2;
    }

    // The totals stay locked until the new ones are in place, so two runs on
    // one host merge one after the other; a run that does not get that far
    // leaves no file where there was none. The old contents are never read:
    // the totals are rebuilt from the nodes alone on every run.
    Replacement totsfile(env.sys);
    if (!totsfile.Hold(paths.gttots, true).ok()) {
        out << "Cannot create " << ShownPath(paths.gttots) << ".\n";
        return 2;
    }

    DbTable tots;
    bool firsttot = true;
    std::uint32_t allowed = 0777;  // the permission bits every node merged has
    std::string node;  // the bytes of the node being merged
    LineReader lines(list);
    std::string_view line;
    while (lines.Next(line)) {
        const std::string gtfrom = JoinPath(line, "GT_DWNLD.DBS");
        if (!ReadNode(env.sys, reader, gtfrom, node, allowed, out))
            continue;
        const FILCTR_HED hedfrom = DecodeHed(node.data());
        if (firsttot) {
            tots.Create(hedfrom);
            firsttot = false;
        } else {
            FILCTR_HED hedtots = tots.header();
            CombineHeaders(hedtots, hedfrom);
            tots.SetHeader(hedtots);
        }
        try {
            UpFileStats(std::string_view(node).substr(kHedSize), tots, out);
        } catch (const std::bad_alloc&) {
            // The totals grew larger than memory with this node, part of it
            // merged: they cannot be made, and nothing is written.
            out << "Cannot write " << ShownPath(paths.gttots) << ".\n";
            return 2;
        }
    }
    if (lines.failed()) {
        out << "Cannot read " << ShownPath(paths.gtlist) << ".\n";
        return 2;
    }

    // With no node merged the totals are left empty (bytes() of a table never
    // created). They are no more open than the most private node they hold.
    totsfile.LimitPermissions(allowed);
    const Committed done = totsfile.Commit(tots.bytes());
    if (!done.placed()) {
        out << "Cannot write " << ShownPath(paths.gttots) << ".\n";
        return 2;
    }
    if (done.unflushed())
        out << "Cannot flush directory of " << ShownPath(paths.gttots) << ".\n";
    return 0;
}

}  // namespace qx
