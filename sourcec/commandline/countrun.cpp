#include <ostream>

#include "counting.h"
#include "cp437.h"
#include "dates.h"
#include "platform.h"
#include "replacement.h"
#include "runs.h"

namespace qx {

int RunCount(const RunEnv& env) {
    std::ostream& out = env.out;
    PrintBanner(Program::Count, out);
    HostPaths paths;
    if (GetGTPath(Program::Count, env.gtpath, out, paths) != 0)
        return 1;
    if (!TakeToday(env.today, out))
        return 2;
    const DateText hdate = MakeDateText(env.today);

    File xmit;
    if (!OpenFile(env.sys, paths.gtxmit, OpenMode::ReadAny, xmit).ok()) {
        out << "Cannot open " << ShownPath(paths.gtxmit) << " for reading.\n";
        return 2;
    }

    // The database stays locked until its new contents are in place, so two
    // runs on one directory count one after the other. A run that does not
    // get that far leaves no file where there was none.
    Replacement db(env.sys);
    if (!db.Hold(paths.gtdldb, true).ok()) {
        out << "Cannot create " << ShownPath(paths.gtdldb) << ".\n";
        return 2;
    }
    switch (CountList(db, xmit, hdate, out)) {
    case CountResult::Counted:
        return 0;
    case CountResult::CountedUnflushed:
        // The new counts are in: the list is counted, whatever a crash may undo.
        out << "Cannot flush directory of " << ShownPath(paths.gtdldb) << ".\n";
        return 0;
    case CountResult::DatabaseUnread:
        out << "Cannot read " << ShownPath(paths.gtdldb) << ".\n";
        return 2;
    case CountResult::ListUnread:
        out << "Cannot read " << ShownPath(paths.gtxmit) << ".\n";
        return 2;
    case CountResult::NotWritten:
        out << "Cannot write " << ShownPath(paths.gtdldb) << ".\n";
        return 2;
    }
    return 2;  // not reached
}

}  // namespace qx
