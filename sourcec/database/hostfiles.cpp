#include "hostfiles.h"

#include "cp437.h"
#include "dates.h"
#include "dbrules.h"
#include "platform.h"

namespace qx {

int GetGTPath(Program program, const char* gtpath, std::ostream& out, HostPaths& paths) {
    if (gtpath == nullptr || *gtpath == '\0') {
        out << "Cannot find GTPATH\n";
        return -1;
    }
    switch (program) {
    case Program::Count:
        paths.gtxmit = JoinPath(gtpath, "GT_XMIT.LST");
        paths.gtdldb = JoinPath(gtpath, "GT_DWNLD.DBS");
        out << "\nFile names are " << ShownPath(paths.gtxmit) << " and " << ShownPath(paths.gtdldb);
        break;
    case Program::Merge:
        paths.gtlist = JoinPath(gtpath, "GT_DWNLD.LST");
        paths.gttots = JoinPath(gtpath, "GT_DWNLD.TOT");
        out << "\nFile names are " << ShownPath(paths.gtlist) << " and " << ShownPath(paths.gttots) << "\n";
        break;
    case Program::Ranks:
        paths.gtdldb = JoinPath(gtpath, "GT_DWNLD.DBS");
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
