// The host's own file names, built from GTPATH. Each program names its own
// files and shows them its own way.
#pragma once

#include <ostream>
#include <string>

#include "civildate.h"

namespace qx {

enum class Program { Count, Merge, Ranks };

struct HostPaths {
    std::string gtxmit;  // transfer list (counter)
    std::string gtdldb;  // node database (counter, bulletin maker)
    std::string gtlist;  // node list (merger)
    std::string gttots;  // totals (merger)
};

// Fills the program's fields of paths from gtpath and shows them as the
// program does. Returns -1 after "Cannot find GTPATH" when gtpath is null or
// empty, else 0.
int GetGTPath(Program program, const char* gtpath, std::ostream& out, HostPaths& paths);

// Whether a program may date anything with today, the system date (the
// rules decide which days it may); when it may not, says so in a line, and
// the caller ends its run with status 2 before it opens a file.
bool TakeToday(const CivilDate& today, std::ostream& out);

}  // namespace qx
