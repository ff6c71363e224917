// What qxdb --help and --version print.
#pragma once

namespace qx {

const char* DbHelp();
const char* DbVersion();

}  // namespace qx
