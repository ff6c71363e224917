// The qxdb run: the command line, then the command it names.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "civildate.h"
#include "platform.h"

namespace qx {

// What a qxdb run takes from its surroundings. Unlike the three old
// programs, qxdb writes its results on standard output and its messages on
// standard error.
struct DbRunEnv {
    Env& sys;            // every call to the operating system
    const char* gtpath;  // GTPATH, or nullptr when it is not set
    CivilDate today;
    std::ostream& out;   // results
    std::ostream& err;   // messages, each "qxdb: ..."
};

// The whole run; argv are the arguments after the program's name. Returns
// the exit status: 0 success, 1 the answer is no, 2 a usage or file error.
int RunDb(const DbRunEnv& env, const std::vector<std::string>& argv);

}  // namespace qx
