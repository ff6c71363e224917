// The qxdb run: the command line, then the command it names.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "runenv.h"

namespace qx {

// What a qxdb run takes from its surroundings: what every run takes, and
// standard error. Unlike the three old programs, qxdb writes its results on
// the console (standard output) and its messages on err.
struct DbRunEnv : RunEnv {
    std::ostream& err;  // messages, each "qxdb: ..."
};

// The whole run; argv are the arguments after the program's name. Returns
// the exit status: 0 success, 1 the answer is no, 2 a usage or file error.
int RunDb(const DbRunEnv& env, const std::vector<std::string>& argv);

}  // namespace qx
