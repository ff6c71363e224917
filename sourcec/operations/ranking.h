// The bulletin run: the command line, the update-flag gate, the table of the
// ten most downloaded files and the page, and the mark that the database was
// published.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dbreader.h"
#include "runenv.h"
#include "toptable.h"

namespace qx {

// What the command line chooses.
struct RanksArgs {
    std::string gtdlmt;   // bulletin path
    std::string gtdldb;   // database to publish
    std::string bbsname;  // board name, empty unless given
};

enum class ArgsResult { Ok, Usage, PathTooLong, NameTooLong };

// Applies the arguments (bulletin path first, then the options in order) over
// args, whose gtdldb holds the host's database path on entry.
ArgsResult ParseArgs(const std::vector<std::string>& argv, RanksArgs& args);

// Fills top from the records the reader has still to give, in file order,
// taking only the records keep accepts (all of them when keep is empty). A
// record's count alone is read unless it would enter the table. False on a
// read error.
bool ScanTopTen(DbReader& reader, TopTen& top, const std::function<bool(const FILCTR_REC&)>& keep = {});

// The whole run; argv are the arguments after the program name. Returns the
// exit status.
int RunRanks(const RunEnv& env, const std::vector<std::string>& argv);

}  // namespace qx
