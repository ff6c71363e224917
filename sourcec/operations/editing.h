// qxdb's edits: remove, rename, set, reset, repair and import (header's is
// in dbheader.h; what every edit shares is in editsteps.h). Each works
// as a counting run does: it holds the database's lock from before it reads
// the file until the new file is in place, changes the one model of the
// database (DbTable) and writes it whole through a Replacement, so that a
// failure or a kill at any moment leaves the old file byte for byte. Each
// returns what it changed, or would change with dry_run, for the command
// line to tell. An edit of a database whose history folder holds a
// snapshot of it tells the folder's journal what it moved (see journal.h),
// with the new file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "civildate.h"
#include "dbformat.h"
#include "dbrules.h"
#include "editoutcome.h"
#include "failure.h"
#include "requests.h"
#include "runenv.h"

namespace qx {

EditOutcome Remove(const RunEnv& env, const RemoveRequest& request, const std::string& path);
EditOutcome Rename(const RunEnv& env, const RenameRequest& request, const std::string& path);
EditOutcome Set(const RunEnv& env, const SetRequest& request, const std::string& path);
EditOutcome Reset(const RunEnv& env, const ResetRequest& request, const std::string& path);
EditOutcome Repair(const RunEnv& env, const RepairRequest& request, const std::string& path);
EditOutcome Import(const RunEnv& env, const ImportRequest& request, const std::string& path);

}  // namespace qx
