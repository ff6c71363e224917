// qxdb's edits: remove, rename, set, reset, repair and import. Each works
// as a counting run does: it holds the database's lock from before it reads
// the file until the new file is in place, and writes the whole new file
// through a Replacement, so that a failure or a kill at any moment leaves
// the old file byte for byte. Each prints a line per change; --dry-run
// prints them and writes nothing.
#pragma once

#include <string>

#include "dbargs.h"
#include "dbrun.h"

namespace qx {

int RunRemove(const DbRunEnv& env, const DbArgs& args, const std::string& path);
int RunRename(const DbRunEnv& env, const DbArgs& args, const std::string& path);
int RunSet(const DbRunEnv& env, const DbArgs& args, const std::string& path);
int RunReset(const DbRunEnv& env, const DbArgs& args, const std::string& path);
int RunRepair(const DbRunEnv& env, const DbArgs& args, const std::string& path);
int RunImport(const DbRunEnv& env, const DbArgs& args, const std::string& path);

}  // namespace qx
