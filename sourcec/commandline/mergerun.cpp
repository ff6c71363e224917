#include <cstdint>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cp437.h"
#include "dbformat.h"
#include "dbtable.h"
#include "merging.h"
#include "platform.h"
#include "replacement.h"
#include "runs.h"
#include "textlines.h"

namespace qx {

int RunMerge(const RunEnv& env) {
    std::ostream& out = env.out;
    PrintBanner(Program::Merge, out);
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

    // The list is read first, so that the totals can be given room for as
    // many records as the nodes still to come may bring; a read that fails
    // is told where it failed, once the nodes listed before it are merged.
    std::vector<std::string> listed;
    LineReader lines(list);
    for (std::string_view line; lines.Next(line);)
        listed.emplace_back(line);

    DbTable tots;
    bool firsttot = true;
    std::uint32_t allowed = 0777;  // the permission bits every node merged has
    std::string node;  // the bytes of the node being merged
    for (std::size_t at = 0; at < listed.size(); at++) {
        const std::string& line = listed[at];
        // A node that cannot be opened or read (one larger than memory
        // too), or whose file is shorter than its header, is reported and
        // passed over, before any of it is merged.
        const std::string gtfrom = JoinPath(line, kDbName);
        const NodeRead read = ReadNode(env.sys, reader, gtfrom, node, allowed);
        if (read != NodeRead::Read) {
            out << (read == NodeRead::Unopened ? "Cannot open " : "Cannot read ") << ShownPath(gtfrom) << ".\n";
            continue;
        }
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
            // Nodes of one host are alike in size: room for this node's
            // records from every node left, which memory that is never used
            // does not fill.
            const std::size_t records = (node.size() - kHedSize) / kRecSize;
            const std::size_t left = listed.size() - at;
            if (records <= (SIZE_MAX - tots.size()) / left)
                tots.Expect(tots.size() + records * left);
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
