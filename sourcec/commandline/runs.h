// The runs of the three old programs, each from its banner to its exit
// status, with what they share: the banner, the host's file names as each
// shows them, and the clock they may date with. Their messages go to the
// run's console, never to standard error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "civildate.h"
#include "hostfiles.h"
#include "runenv.h"

namespace qx {

enum class Program { Count, Merge, Ranks };

// The two banner lines every run of the program begins with.
void PrintBanner(Program program, std::ostream& out);

// Fills paths from gtpath and shows the program's file names as it does.
// Returns -1 after "Cannot find GTPATH" when gtpath is null or empty, else 0.
int GetGTPath(Program program, const char* gtpath, std::ostream& out, HostPaths& paths);

// Whether a program may date anything with today, the system date (the
// rules decide which days it may); when it may not, says so in a line, and
// the caller ends its run with status 2 before it opens a file.
bool TakeToday(const CivilDate& today, std::ostream& out);

// qxcount: every download of $GTPATH/GT_XMIT.LST counted into
// $GTPATH/GT_DWNLD.DBS. Returns the exit status.
int RunCount(const RunEnv& env);

// qxmerge: the databases of the nodes that $GTPATH/GT_DWNLD.LST names added
// up into $GTPATH/GT_DWNLD.TOT. Arguments are not looked at. Returns the
// exit status.
int RunMerge(const RunEnv& env);

// What qxranks' command line chooses.
struct RanksArgs {
    std::string gtdlmt;   // bulletin path
    std::string gtdldb;   // database to publish
    std::string bbsname;  // board name, empty unless given
};

enum class ArgsResult { Ok, Usage, PathTooLong, NameTooLong };

// Applies the arguments (bulletin path first, then the options in order) over
// args, whose gtdldb holds the host's database path on entry.
ArgsResult ParseArgs(const std::vector<std::string>& argv, RanksArgs& args);

// qxranks: the bulletin of a database's ten most downloaded files; argv
// are the arguments after the program name. Returns the exit status.
int RunRanks(const RunEnv& env, const std::vector<std::string>& argv);

}  // namespace qx
