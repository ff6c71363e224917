// Two versions of one database, an older (a snapshot) and a newer, record
// by record: each record of the newer one is paired with the record of the
// same name in the older one, the first record of a name with the first,
// the second (which only a damaged file holds) with the second, and so on.
// What changed between them, qxdb diff, is told from the pairs, and so are
// the downloads within a period (see periods.h).
//
// Records are only ever appended by the counter and the merger, so as long
// as no edit came between two versions, the older one's records stand at
// the same places in the newer one: they pair by place, and both files are
// read front to back together in fixed memory. At the first place where the
// names differ, both are read whole into the one model of a database
// (DbTable) instead and paired through its name index. Both ways pair the
// same records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbformat.h"
#include "dbreader.h"
#include "dbtable.h"
#include "failure.h"
#include "history.h"
#include "journal.h"
#include "requests.h"
#include "runenv.h"

namespace qx {

// What a pairing tells, record by record.
class PairVisitor {
public:
    virtual ~PairVisitor() = default;
    // From the start (again, when the pairing starts over), with the two
    // headers.
    virtual void Start(const FILCTR_HED& older, const FILCTR_HED& newer) = 0;
    // Each record of the newer version in file order, with the record of the
    // older one it pairs with, or nullptr: encoded, valid for the call.
    virtual void Pair(const char* newer, const char* older) = 0;
    // Each record of the older version that no record of the newer one pairs
    // with, in file order, once every record of the newer one is told.
    virtual void Gone(const char* older) = 0;
};

// Pairs the database at older with the one at newer.
std::optional<Failure> PairVersions(Env& sys, const std::string& older, const std::string& newer,
                                    PairVisitor& visit);
// The same, with newer open already and its header read (as under the
// bulletin maker's gate); should the pairing start over, the file at
// newer_path is read again.
std::optional<Failure> PairVersions(Env& sys, const std::string& older, const std::string& newer_path,
                                    DbReader& newer, const FILCTR_HED& newer_hed, PairVisitor& visit);
// The pairing of two versions held whole, through the name index.
void PairTables(const DbTable& older, const DbTable& newer, PairVisitor& visit);

// The downloads of one file between two versions of its database, from its
// record in the newer and the record of the older that the pairing gives it
// (nullptr when the older has none), what the edits between them moved
// (moves; see Moves::ReadOlder) taken out: its count now less its count
// then as the edits left it, a name renamed or merged into it bringing the
// counts it came from, and its count now when it went down all the same
// (see CountedSince). Every figure of a file over time is made of it: a
// period's, a movement page's, a trend of the report's, diff's.
std::int64_t FileDownloads(const Moves& moves, const char* newer, const char* older);

// One name of qxdb diff whose count changed, came or went.
struct DiffRow {
    enum class Change {
        Up,      // a higher count
        Down,    // a lower count that no edit of the journal tells of (a reset of old)
        New,     // only in the newer version
        Gone,    // only in the older version
        Edited,  // an edit between moved its count, renamed, merged, added or removed it
    };
    FileName name{};
    Change change = Change::Up;
    std::optional<std::int16_t> older, newer;  // the counts, where the name is
    std::optional<std::int64_t> downloads;     // counted between the two; none for a gone name
};
// One of the two versions compared.
struct DiffSide {
    std::string path;
    std::optional<CivilDate> snapshot;  // the day of the snapshot the argument named
    FILCTR_HED hed{};
    std::uint64_t records = 0;
};
struct DiffOutcome {
    std::optional<Failure> failure;
    DiffSide older, newer;
    // The most downloads first; names of equal downloads in the newer file's
    // order, the gone names last in the older one's.
    std::vector<DiffRow> rows;
    // The edits between the two, as the journal tells them, and the older
    // version's totals as if they had been made to it: the newer totals
    // less these are what was counted between.
    std::vector<JournalEntry> edits;
    std::int64_t downloads_then = 0, cdroms_then = 0;
    FolderNotes notes;  // what the history folder holds beside its snapshots
};
// What changed from request.older to request.newer (the database at path
// when empty). An argument that is a date YYYY-MM-DD names the newest
// snapshot of the database taken on or before that day (none dated after
// today). Between two versions of the database (its snapshots, and itself)
// the edits the journal tells are taken out of the downloads and told as
// edits; two other files are compared as they are.
DiffOutcome Diff(const RunEnv& env, const DiffRequest& request, const std::string& path);

}  // namespace qx
