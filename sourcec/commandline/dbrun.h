// The qxdb run: the command line, then the command it names; the only unit
// of qxdb that prints.
#pragma once

#include <string>
#include <vector>

#include "runenv.h"

namespace qx {

// The whole run; argv are the arguments after the program's name. Returns
// the exit status: 0 success, 1 the answer is no, 2 a usage or file error.
int RunDb(const DbRunEnv& env, const std::vector<std::string>& argv);

}  // namespace qx
