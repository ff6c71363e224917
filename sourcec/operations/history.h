// The history of a database: copies of it taken over time, the snapshots,
// kept in a folder of their own (history/ beside the database unless another
// is named), one a day, each named after the database and its day: the
// snapshot of GT_DWNLD.DBS taken on 1993-05-06 is GT_DWNLD-1993-05-06.DBS.
// A snapshot holds the database's bytes as they were; its name alone tells
// its day, so the folder needs no file of its own. Old snapshots go by a
// policy in the manner of restic's forget, and no file but a snapshot of the
// database's own name ever goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "civildate.h"
#include "dbformat.h"
#include "failure.h"
#include "journal.h"
#include "requests.h"
#include "runenv.h"

namespace qx {

// The name of the snapshot of a database named db_name (no directory) taken
// on day: the name's stem, '-', the day in ISO 8601, the name's extension.
std::string SnapshotName(const std::string& db_name, const CivilDate& day);
// The day of a snapshot of db_name called name; nothing when name is not of
// exactly that form with a day that exists.
std::optional<CivilDate> SnapshotDay(const std::string& db_name, const std::string& name);
// The folder of the database's snapshots: dir when given, else history
// beside the database.
std::string HistoryDir(const std::string& db_path, const std::string& dir);

struct Snapshot {
    CivilDate day;
    long number;  // the day's number
    std::string path;
};
// What a look into the history folder finds beside its snapshots, to be
// told once each: entries under a snapshot's name that are no regular file
// (a directory, a device), passed over and left alone; and snapshots dated
// after today, which only a clock set wrong takes, left out.
struct FolderNotes {
    std::vector<std::string> passed_over;
    std::vector<Snapshot> future;
    // Adds what more holds that this does not.
    void Add(const FolderNotes& more);
};
// The snapshots of the database at db_path in its folder, oldest first, none
// dated after today; a folder that is not there holds none. What else it
// holds under a snapshot's name goes into notes.
std::optional<Failure> FindSnapshots(Env& sys, const std::string& db_path, const std::string& dir,
                                     const CivilDate& today, std::vector<Snapshot>& snaps, FolderNotes& notes);
// The newest of snaps (oldest first) taken on or before day, or nullptr.
const Snapshot* NewestOnOrBefore(const std::vector<Snapshot>& snaps, long day);
// The failure of a folder that holds no snapshot of db_path (on or before
// day, when given).
Failure NoSnapshot(const std::string& db_path, const std::string& dir, std::optional<CivilDate> day = {});

// Which of snaps (oldest first) the policy keeps: the newest snapshot of
// each of the last `daily` days that have one, of each of the last `weekly`
// ISO weeks that have one and of each of the last `monthly` months that
// have one. The newest snapshot of all is always kept.
std::vector<bool> KeepSnapshots(const std::vector<Snapshot>& snaps, const KeepPolicy& policy);

// The edits a journal tells between two versions of the database, as the
// history's commands compare them: each a snapshot of snaps, or the
// database itself (nullptr).
struct Versions {
    Journal journal;
    // The edits between older and newer (nullptr: the database now).
    Moves Between(const Snapshot& older, const Snapshot* newer) const;
};
// Reads the journal of the database at db_path kept in the folder dir.
std::optional<Failure> ReadVersions(Env& sys, const std::string& db_path, const std::string& dir, Versions& versions);

// snapshot: under the database's lock, its bytes are written as today's
// snapshot (replacing one taken earlier today) through a Replacement, with
// its place marked in the edit journal, when there is one, in the same
// step; then the snapshots the policy does not keep are removed. A snapshot
// that cannot be written is a failure, and nothing is removed; one that is
// written stays, whatever the removals come to, which are tried one by one.
// A snapshot dated after today refuses the snapshot (unless forced): the
// newest of the folder would be one that a clock set wrong took. Retention
// leaves such a snapshot alone, and never removes today's.
struct SnapshotOutcome {
    std::optional<Failure> failure;    // today's snapshot was not written
    std::string path;                  // today's snapshot
    bool written = false;              // it was written (or, on a dry run, would be)
    // Written: why the folder could not be flushed, so that the snapshot may
    // not last a crash; ok when it was. The same for the folder's own
    // directory, when the folder was made.
    Status unflushed;
    std::string folder;
    Status folder_unflushed;
    // Written: why the journal could not be put in place yet (the next run
    // that holds the database puts it there). Not written: why the
    // directory could not be flushed once the old snapshot was put back,
    // so that a crash may still bring back the new one.
    Status journal_later;
    Status unsettled;
    std::uint64_t records = 0;
    std::uint32_t downloads = 0;
    std::vector<std::string> removed;  // the snapshots removed, oldest first
    // The snapshots the policy does not keep that could not be removed, and
    // a folder that could not be flushed after the removals: the prune's.
    std::vector<Failure> prune_failures;
    FolderNotes notes;                 // see FindSnapshots
    bool dry_run = false;
};
SnapshotOutcome TakeSnapshot(const RunEnv& env, const SnapshotRequest& request, const std::string& path);

// history: each snapshot's header and number of records, oldest first, and
// the downloads since the snapshot before it (none for the first): the
// headers' totals less what the journal's edits between them moved.
struct HistoryRow {
    Snapshot snap;
    FILCTR_HED hed;
    std::uint64_t records = 0;
    std::optional<std::int64_t> since;
};
struct HistoryOutcome {
    std::optional<Failure> failure;
    std::vector<HistoryRow> rows;
    FolderNotes notes;  // see FindSnapshots
};
HistoryOutcome History(const RunEnv& env, const std::string& dir, const std::string& path);
// The same from snapshots found and their journal read.
std::optional<Failure> HistoryRows(Env& sys, const std::vector<Snapshot>& snaps, const Versions& versions,
                                   std::vector<HistoryRow>& rows);

}  // namespace qx
