// The journal of a database's edits, kept beside its snapshots: what each
// edit moved (when, which names, how many counts), and where each snapshot
// was taken among the edits, so that whatever compares two versions of the
// database subtracts what the edits between them moved and counts only
// what a count added. The snapshot of GT_DWNLD.DBS keeps the journal
// GT_DWNLD.DBS.journal in its folder, a text file of one line a fact:
//
//     qxdb edit journal 1
//     snapshot 1993-05-03
//     edit 1993-05-05 merge
//     merged TOOL10.ZIP TOOL20.ZIP 50 1 51
//     moved CHESS.ZIP 30 10
//     moved NEW.ZIP - 5
//     downloads 160 180
//
// An edit's lines follow it: a record renamed (with its count), a record
// merged into another (its count, the other's before and after), a count
// an edit moved ("-" where the record was not, or is no more) and the
// header's totals. A name is written with its trailing spaces cut and
// every byte that is no printable ASCII (and '%') as %XX. An edit is
// journalled only while the folder holds a snapshot of the database; the
// journal is written with the edit, or with the snapshot, as one step (see
// Replacement::Alongside), and goes when no snapshot needs an edit of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "civildate.h"
#include "dbformat.h"
#include "dbtable.h"
#include "failure.h"
#include "platform.h"

namespace qx {

// One thing an edit did.
struct JournalLine {
    enum class Kind {
        Moved,      // name's count from before to after; either missing: the record was not, or is no more
        Renamed,    // name's record, of count after, is named other now
        Merged,     // name's record (count before) went into other's (count into before, after now)
        Downloads,  // the header's download total from before to after
        Cdroms,     // the header's CD-ROM total from before to after
    };
    Kind kind = Kind::Moved;
    FileName name{};
    FileName other{};
    std::optional<std::int64_t> before, after;
    std::int64_t into = 0;
};

struct JournalEntry {
    CivilDate day{};
    std::string what;  // remove, rename, merge, set, reset, repair, import or header
    std::vector<JournalLine> lines;
};
// How many counts an entry moved: what it added to counts and took from
// them, and the counts of the records it renamed or merged.
std::uint64_t CountsMoved(const JournalEntry& entry);
// The names it touched, in its order, each once.
std::vector<FileName> NamesOf(const JournalEntry& entry);

// The journal in its order: each item an edit, or the place where a
// snapshot of a day was taken.
struct JournalItem {
    std::optional<CivilDate> snapshot;  // a snapshot of this day; else the edit
    JournalEntry edit;
};
struct Journal {
    std::vector<JournalItem> items;
    bool HasEdits() const;
};

// The journal of the database named db_name in folder.
std::string JournalPath(const std::string& folder, const std::string& db_name);
std::string JournalText(const Journal& journal);
// The journal text holds; false with the number of the line (from 1) that
// is no line of a journal.
bool ParseJournal(std::string_view text, Journal& journal, std::uint64_t& bad_line);
// Reads the journal of the database at db_path kept in folder, as a reader
// who takes no lock finds it (see CommittedPath): none is an empty one.
// exists tells whether there is one.
std::optional<Failure> ReadJournal(Env& sys, const std::string& db_path, const std::string& folder, Journal& journal,
                                   bool* exists = nullptr);

// The entry of an edit that turned the database before into after (both a
// header and whole records): each name's count that changed, came or went,
// the renames and merges it made (in the order made; from a name as before
// names it to one that after holds), and the header's totals.
struct NameMove {
    FileName from, to;
    bool merged = false;
};
JournalEntry EntryOf(const std::string& what, const CivilDate& day, const DbTable& before, std::string_view after,
                     const std::vector<NameMove>& moves);

// Where a snapshot of day stands in the journal: the place of its last
// snapshot item, or -1 (before every edit) when it has none: it was taken
// before the journal began.
long PlaceOf(const Journal& journal, const CivilDate& day);
// The place of the database as it is now: after every item.
long PlaceNow(const Journal& journal);
// The edits between two places, in their order.
std::vector<const JournalEntry*> EditsBetween(const Journal& journal, long older, long newer);

// The journal as a snapshot taken now leaves it: its place marked after
// everything, and pruned of what no snapshot of the days given (those in
// the folder, today's among them) compares across: the marks of snapshots
// that are gone, and the edits that every snapshot follows.
Journal WithSnapshot(const Journal& journal, const CivilDate& today, const std::vector<CivilDate>& snapshots);

// What the edits between an older and a newer version moved, name by name
// as the newer one names them: each such name's count in the older version
// as if the edits had been made to it, so that its downloads in between
// are its count now less that.
class Moves {
public:
    Moves() = default;
    explicit Moves(const std::vector<const JournalEntry*>& edits);

    bool empty() const { return names_.empty() && downloads_ == 0 && cdroms_ == 0; }
    // Reads from the older version the counts of the names whose history a
    // name of the newer one carries.
    std::optional<Failure> ReadOlder(Env& sys, const std::string& older_path);
    // Whether an edit touched the newer version's name.
    bool Touched(const FileName& name) const { return names_.count(name) > 0; }
    // The count of the newer version's name in the older one, as if the
    // edits had been made to it; paired: the count of the older record
    // that a pairing by name gave it, for a name no edit touched.
    // REQUIRES: ReadOlder, when the edits renamed or merged a record.
    std::int64_t Then(const FileName& name, std::optional<std::int64_t> paired) const;
    // What the edits moved in the header's totals.
    std::int64_t downloads() const { return downloads_; }
    std::int64_t cdroms() const { return cdroms_; }
    // The name that the older version's record goes by in the newer: its
    // own, the one it was renamed or merged into, or none once an edit
    // removed it.
    std::optional<FileName> After(const FileName& older) const;
    // The older version's names whose counts the newer version's name
    // carries: its own alone, unless an edit touched it.
    std::vector<FileName> Origins(const FileName& name) const;

private:
    struct Carried {
        std::vector<FileName> origins;  // the older version's names whose counts it carries
        std::int64_t delta = 0;         // what the edits added to them (less: took away)
    };
    std::map<FileName, Carried> names_;  // the names an edit touched, as the newer version names them
    std::map<FileName, std::int64_t> older_;             // the counts ReadOlder found
    std::int64_t downloads_ = 0, cdroms_ = 0;
};

// The downloads between a count then and one now, where edits have been
// taken out of then: the difference, or the count now when it went down
// all the same (a reset no journal tells of), as the best that can be told.
std::int64_t CountedSince(std::int64_t then, std::int64_t now);

}  // namespace qx
