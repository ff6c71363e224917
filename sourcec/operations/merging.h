// The merge run: the download databases of all nodes named in the node list
// added up into one totals file of the same format.
#pragma once

#include <ostream>
#include <string_view>

#include "dbtable.h"
#include "runenv.h"

namespace qx {

// Combines a later node's header into the totals header: both dates keep the
// earlier value (by ordinal date), the totals are summed and the flag is 'y'.
void CombineHeaders(FILCTR_HED& hedtots, const FILCTR_HED& hedfrom);

// Merges every record of a node, in its order, into the totals: a name met
// before has its count summed and keeps the later last-download date; a new
// name is appended. fromrecs are the node's records as its file holds them
// (a trailing piece of fewer than 24 bytes is passed over). Prints "Update."
// once, then one line per record.
// REQUIRES: tots was created.
int UpFileStats(std::string_view fromrecs, DbTable& tots, std::ostream& out);

// The whole run; returns the exit status. Arguments are not looked at.
int RunMerge(const RunEnv& env);

}  // namespace qx
