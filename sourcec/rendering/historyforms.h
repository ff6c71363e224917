// The list forms of the history commands: history's snapshots and diff's
// changes, in text, csv, tsv and json, through the row forms of tables.h.
#pragma once

#include <ostream>

#include "dbdiff.h"
#include "history.h"
#include "requests.h"

namespace qx {

// A row a snapshot, oldest first: its day, records, the header's downloads
// and the downloads since the snapshot before it (null for the first).
void WriteHistory(std::ostream& out, Format format, const std::vector<HistoryRow>& rows);

// A row a name, then the headers' totals: in text the two files and what
// lies between them; in csv and tsv two rows more with no name and the
// change "total-downloads" and "total-cdrom"; in json the objects "old",
// "new" and "between" beside "files".
void WriteDiff(std::ostream& out, Format format, const DiffOutcome& diff);

}  // namespace qx
