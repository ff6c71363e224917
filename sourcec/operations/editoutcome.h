// What an edit of qxdb changed, or would change on a dry run, as every edit
// and the steps they share (editsteps.h) tell it to the command line.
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
#include "failure.h"
#include "status.h"

namespace qx {

// One change an edit made.
struct Change {
    enum class What {
        Removed,       // before
        RemovedRecord, // before, by an import that has no row for it
        Renamed,       // before, after (the same record, its new name)
        Merged,        // before (the record that went), after (the one it went into, as it is now)
        Set,           // before, after
        Unchanged,     // before
        Added,         // after
        Reset,         // number records removed; text the path; date the new start
        ResetKept,     // number records kept with count 0; text the path; date the new start
        DroppedBytes,  // number bytes after the last whole record
        FlagSet,       // flag: the update flag found, now 'y'
        CountZeroed,   // record number's count (before) set to 0
        RecordMerged,  // record number folded into record into, now after
        Imported,      // number records from the file text, into records before
        TotalRaised,   // the header's downloads from number to into, the sum of the counts
        HeaderSet,     // the header's field text from was to now
    };
    What what = What::Removed;
    FILCTR_REC before{};
    FILCTR_REC after{};
    std::uint64_t number = 0;
    std::uint64_t into = 0;
    std::string text{};
    CivilDate date{};
    char flag = 0;
    std::string was{}, now{};
};

// The records of an import before and after it, from which its changes are
// told one at a time (see ForEachChange): a file of a million rows makes as
// many changes, which are never held.
struct ImportDiff;

struct EditOutcome {
    std::optional<Failure> failure;      // when set, nothing was changed
    std::vector<Change> changes;         // in the order made
    std::vector<std::string> unmatched;  // remove: the arguments that matched nothing
    std::vector<Problem> left;           // repair: what it could not mend
    bool dry_run = false;                // the changes were only told
    bool written = false;                // the new file is in place
    // Written: why its directory could not be flushed, so that the new file
    // may not last a crash; and why the backup could not take its place
    // (backup, which holds what it held). Each ok when all went well.
    Status unflushed{};
    Status backup_failed{};
    std::string backup{};
    // Written with an entry of the journal beside the snapshots: its path,
    // and why it could not be put in place yet (the next run that holds
    // the database puts it there); ok when it is.
    std::string journal{};
    Status journal_later{};
    // Failed: why the directory could not be flushed once the old file was
    // put back, so that a crash may still bring back the new one.
    Status unsettled{};
    std::shared_ptr<const ImportDiff> imported;  // import: its changes, told before `changes`
};

// Calls tell with each change of outcome, in order: those it holds, then
// those of its import.
void ForEachChange(const EditOutcome& outcome, const std::function<void(const Change&)>& tell);

}  // namespace qx
