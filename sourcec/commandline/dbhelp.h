// What qxdb --help, COMMAND --help and --version print.
#pragma once

#include "dbrequest.h"

namespace qx {

const char* DbHelp();
// What qxdb COMMAND --help prints: the command's usage.
const char* DbCommandHelp(Command command);
const char* DbVersion();

}  // namespace qx
