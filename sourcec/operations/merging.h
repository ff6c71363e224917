// Merging: the download databases of the nodes added up into one totals
// file of the same format.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "dbtable.h"
#include "platform.h"

namespace qx {

// What reading one node's database came to.
enum class NodeRead { Read, Unopened, Unread };

// Reads one node's database gtfrom whole into bytes (memory that serves
// every node in turn) as reader could: as root, a node list's owner reads
// only what they may, and a node they could not open is one that cannot be
// opened (Unopened). A node that is no regular file, cannot be read (one
// larger than memory too) or is shorter than its header is Unread. When
// read, the permission bits the node's file lacks are taken from allowed.
NodeRead ReadNode(Env& sys, const Reader& reader, const std::string& gtfrom, std::string& bytes,
                  std::uint32_t& allowed);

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

}  // namespace qx
