// The steps every edit of qxdb takes, in one place: hold and read the
// database, change it in memory, then finish: raise the header's download
// total to cover the counts, keep the old file as a backup, and put the new
// file in place. An edit that goes through these steps cannot forget one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "civildate.h"
#include "dbsource.h"
#include "dbtable.h"
#include "editoutcome.h"
#include "failure.h"
#include "journal.h"

namespace qx {

// Takes the database's lock (none for a dry run) and reads it. A damaged
// file (less than a header, or a piece after the last whole record) is
// refused unless the edit mends or replaces it (take_damaged); a file that
// is no download database is refused always.
std::optional<Failure> Take(const std::string& path, bool take_damaged, Held& held);

// An edit that changed a record raises the flag: a new bulletin is due.
void RaiseFlag(DbTable& table);

// The sum of the counts of a database's bytes (a header and whole records).
std::int64_t SumOfCounts(std::string_view bytes);
// When the counts of a database's bytes (a header and whole records) add
// up past the header's download total: the change that raises the total to
// their sum.
std::optional<Change> TotalRaise(std::string_view bytes);
// Raises the table's download total so, telling it in changes; whether it
// did.
bool CoverCounts(DbTable& table, std::vector<Change>& changes);

// Where the backup of the database target is kept: beside it, as NAME.bak.
std::string BackupPath(const std::string& target);

// What an edit tells the journal beside the database's snapshots (see
// journal.h).
struct EditNote {
    std::string dir;   // the snapshots' folder (--dir); history/ beside the database when empty
    std::string what;  // the edit: remove, rename, merge, set, reset, repair, import or header
    CivilDate day{};   // today
    std::vector<NameMove> moves{};  // the records renamed and merged, in the order made
};

// Puts bytes (a header and whole records) in place of the held database,
// unless this is a dry run or nothing changed: first the download total is
// raised to cover the counts (told as a change, on a dry run too), then the
// new file goes in place and, unless told not to, the old file takes the
// backup's place with it (see Replacement::KeepCopy); when the folder of
// note holds a snapshot of the database, the edit's entry goes into its
// journal in the same step (see Replacement::Alongside). On failure nothing
// was changed, the backup and the journal before included; outcome.written
// tells that the new file is in place, and its unflushed, backup_failed and
// journal_later what did not go well then.
// REQUIRES: a dry run was held as one.
void Finish(Held& held, std::string_view bytes, const std::string& path, bool changed, bool dry_run,
            const EditNote& note, EditOutcome& outcome);

}  // namespace qx
