#include "ranking.h"

#include <utility>

#include "bulletin.h"
#include "dbreader.h"
#include "hostfiles.h"
#include "platform.h"

namespace qx {

namespace {

constexpr std::size_t kMaxAltPath = 50;
constexpr std::size_t kMaxBbsName = 47;

const char* const kUsage =
    "QXBULLT <bulletin name> </n:BBS name> </a:alt path> </t>\n"
    "Full path name for bulletin (max 50 chars).\n"
    "/n:Name of bbs max length 46 bytes (optional).\n"
    "/a:Path name of alternate node (optional).\n"
    "/t to indicate to use total database.\n";

// The value of an `a` or `n` option starts at its third character: the
// second is a separator, whatever it is.
std::string OptionValue(const std::string& arg) {
    return arg.size() > 2 ? arg.substr(2) : std::string();
}

// The totals lie beside the database: everything from the last '.' becomes
// ".TOT".
void UseTotals(std::string& gtdldb) {
    std::size_t dot = gtdldb.rfind('.');
    if (dot != std::string::npos)
        gtdldb.erase(dot);
    gtdldb += ".TOT";
}

}  // namespace

int FindLeast(const TopTable& dbrec) {
    int least = 0;
    for (int x = 1; x < static_cast<int>(kTopSize); x++) {
        if (dbrec[x].fil_cnt < dbrec[least].fil_cnt)
            least = x;
    }
    return least;
}

bool WouldEnter(const TopTen& top, std::int16_t cnt) {
    return top.dbcnt < static_cast<int>(kTopSize) || top.dbrec[top.least].fil_cnt < cnt;
}

void AddToTable(TopTen& top, const FILCTR_REC& dbrhold) {
    if (top.dbcnt < static_cast<int>(kTopSize)) {
        top.dbrec[top.dbcnt++] = dbrhold;
        if (top.dbcnt == static_cast<int>(kTopSize))
            top.least = FindLeast(top.dbrec);
        return;
    }
    if (WouldEnter(top, dbrhold.fil_cnt)) {
        top.dbrec[top.least] = dbrhold;
        top.least = FindLeast(top.dbrec);
    }
}

TopOrder SortByCount(const TopTable& dbrec) {
    TopOrder order;
    for (int x = 0; x < static_cast<int>(kTopSize); x++)
        order[x] = x;
    for (std::size_t i = 0; i + 1 < kTopSize; i++) {
        for (std::size_t j = i + 1; j < kTopSize; j++) {
            if (dbrec[order[i]].fil_cnt < dbrec[order[j]].fil_cnt)
                std::swap(order[i], order[j]);
        }
    }
    return order;
}

ArgsResult ParseArgs(const std::vector<std::string>& argv, RanksArgs& args) {
    if (argv.empty() || argv.size() > 4)
        return ArgsResult::Usage;
    args.gtdlmt = argv[0];
    for (std::size_t i = 1; i < argv.size(); i++) {
        const std::string& arg = argv[i];
        if (arg.empty())
            continue;
        // Only a lower-case first letter selects an option; anything else,
        // the "/t" form of the usage text included, is passed over.
        switch (arg[0]) {
        case 'a': {
            std::string dir = OptionValue(arg);
            if (dir.size() > kMaxAltPath)
                return ArgsResult::PathTooLong;
            args.gtdldb = JoinPath(dir, "GT_DWNLD.DBS");
            break;
        }
        case 'n': {
            std::string name = OptionValue(arg);
            if (name.size() > kMaxBbsName)
                return ArgsResult::NameTooLong;
            args.bbsname = name;
            break;
        }
        case 't':
            UseTotals(args.gtdldb);
            break;
        default:
            break;
        }
    }
    return ArgsResult::Ok;
}

int RunRanks(const RunEnv& env, const std::vector<std::string>& argv) {
    std::ostream& out = env.out;
    out << "QXRANKS by Quillandrex\nBeta version 1. Released 5/6/93\n";
    HostPaths paths;
    if (GetGTPath(Program::Ranks, env.gtpath, out, paths) != 0)
        return 1;

    RanksArgs args;
    args.gtdldb = paths.gtdldb;
    switch (ParseArgs(argv, args)) {
    case ArgsResult::Ok:
        break;
    case ArgsResult::Usage:
        out << kUsage;
        return 0;
    case ArgsResult::PathTooLong:
        out << "Path name too long.\n";
        return 0;
    case ArgsResult::NameTooLong:
        out << "BBS name too long.\n";
        return 0;
    }

    // The lock is held until the header is rewritten, so a counting run
    // cannot raise the flag between our reading it and our lowering it.
    File db;
    if (OpenLocked(args.gtdldb, false, db) != OpenStatus::Ok) {
        out << "Cannot open " << args.gtdldb << ".\n";
        return 2;
    }
    DbReader reader(db);
    FILCTR_HED header;
    if (!reader.ReadHeader(header)) {
        out << "Cannot read " << args.gtdldb << ".\n";
        return 2;
    }
    if (header.update == 'n') {
        out << "No new downloads, bulletin does not need updating.\n";
        return 2;
    }

    TopTen top;
    while (const char* bytes = reader.NextBytes()) {
        if (WouldEnter(top, DecodeRecCount(bytes)))
            AddToTable(top, DecodeRec(bytes));
    }
    if (reader.failed()) {
        out << "Cannot read " << args.gtdldb << ".\n";
        return 2;
    }
    const TopOrder order = SortByCount(top.dbrec);

    // Publish first, then mark: a bulletin that cannot be written leaves the
    // flag as it was, so the next run still publishes.
    if (!WriteBull(args.gtdlmt, CreateBull(top.dbrec, header, order, args.bbsname))) {
        out << "Cannot create bulletin file.\n\n";
        return 2;
    }
    header.update = 'n';
    char hed[kHedSize];
    EncodeHed(header, hed);
    if (!WriteAtAndSync(db, 0, std::string_view(hed, kHedSize))) {
        out << "Cannot write " << args.gtdldb << ".\n";
        return 2;
    }
    return 0;
}

}  // namespace qx
