#include <ostream>
#include <string>
#include <vector>

#include "bulletin.h"
#include "cp437.h"
#include "dbrules.h"
#include "pagerows.h"
#include "platform.h"
#include "publishing.h"
#include "ranking.h"
#include "runs.h"
#include "toptable.h"

namespace qx {

namespace {

constexpr std::size_t kMaxAltPath = 50;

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
            args.gtdldb = JoinPath(dir, kDbName);
            break;
        }
        case 'n': {
            std::string name = OptionValue(arg);
            if (name.size() > kMaxBoardName)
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
    PrintBanner(Program::Ranks, out);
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
    // The bulletin holds the database's dates, not today's; still the kit
    // does not run in part on a clock it cannot date with.
    if (!TakeToday(env.today, out))
        return 2;

    const PublishOutcome published =
        Publish(env.sys, args.gtdldb, args.gtdlmt, [&](DbReader& reader, const FILCTR_HED& header) {
            TopTen top;
            ScanTopTen(reader, top);  // a failed read is the caller's to see
            return CreateBull(BuildPage(top, header, args.bbsname));
        }, env.gtpath);
    // The page is in place: it is published, if not known to last a crash.
    if (!published.unflushed.ok())
        out << "Cannot flush directory of " << ShownPath(args.gtdlmt) << ".\n";
    switch (published.status) {
    case PublishStatus::Published:
        return 0;
    case PublishStatus::CannotOpen:
    case PublishStatus::NotRegular:
        out << "Cannot open " << ShownPath(args.gtdldb) << ".\n";
        return 2;
    case PublishStatus::ShortHeader:
    case PublishStatus::ReadFailed:
    case PublishStatus::NotDownloadDatabase:  // never asked: any file is published
        out << "Cannot read " << ShownPath(args.gtdldb) << ".\n";
        return 2;
    case PublishStatus::NothingNew:
        out << "No new downloads, bulletin does not need updating.\n";
        return 2;
    case PublishStatus::PageIsDatabase:
    case PublishStatus::PageFailed:
    case PublishStatus::NotMade:  // a maker of the page alone never fails
        out << "Cannot create bulletin file.\n\n";
        return 2;
    case PublishStatus::MarkFailed:
        out << "Cannot write " << ShownPath(args.gtdldb) << ".\n";
        return 2;
    }
    return 2;
}

}  // namespace qx
