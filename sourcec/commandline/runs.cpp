/*
 * Writes the opening lines of the three programs and refuses to go on without a usable path or
 * date. The merge and ranks runs print the banner first, then fill the paths, then check the date,
 * ending with status 1 or 2 on a refusal.
 */
#include "runs.h"

#include "cp437.h"
#include "dates.h"
#include "dbrules.h"

namespace qx {

void PrintBanner(Program program, std::ostream& out) {
    switch (program) {
    case Program::Count:
        out << "QXCOUNT by Quillandrex\n";
        break;
    case Program::Merge:
        out << "QXMERGE by Quillandrex\n";
        break;
    case Program::Ranks:
        out << "QXRANKS by Quillandrex\n";
        break;
    }
    out << "Beta version 1. Released 5/6/93\n";
}

int GetGTPath(Program program, const char* gtpath, std::ostream& out, HostPaths& paths) {
    // Checked before paths is touched, so a refusal leaves it as the caller had it.
    if (gtpath == nullptr || *gtpath == '\0') {
        out << "Cannot find GTPATH\n";
        return -1;
    }
    paths = HostPathsIn(gtpath);
    switch (program) {
    case Program::Count:
        // No line end here, unlike the merge case: the next output continues this line.
        out << "\nFile names are " << ShownPath(paths.gtxmit) << " and " << ShownPath(paths.gtdldb);
        break;
    case Program::Merge:
        out << "\nFile names are " << ShownPath(paths.gtlist) << " and " << ShownPath(paths.gttots) << "\n";
        break;
    case Program::Ranks:
        // Shows no names, but paths is filled: RunRanks takes its default database from it.
        break;
    }
    return 0;
}

bool TakeToday(const CivilDate& today, std::ostream& out) {
    if (CanDateWith(today))
        return true;
    out << "System date " << ClockText(today) << " is not between " << IsoText(kFirstDatingDay) << " and "
        << IsoText(kLastDatingDay) << ".\n";
    return false;
}

}  // namespace qx
