/*
 * Compares two versions of a database by telling their records, pair by pair, to a PairVisitor.
 * The streaming pairing walks each file through a Cursor; at the first differing name it hands
 * over to the tables, which call Start again, so a visitor must drop there what it gathered
 * before. Diff settles which files are meant, then reads the edits between them, and only then
 * pairs, since the downloads of a row depend on those edits. What a visitor gathered counts only
 * when the pairing returns no failure, as pairs may be told before one shows.
 */
#include "dbdiff.h"

#include <algorithm>
#include <cstring>

#include "dates.h"
#include "dbsource.h"
#include "history.h"

namespace qx {

namespace {

// Compares the whole field with no stop at a terminator, so names differing only in the bytes
// after their text are different names here.
bool SameName(const char* a, const char* b) {
    return std::memcmp(a, b, kNameSize) == 0;
}

FileName NameOf(const char* rec) {
    FileName name;
    std::memcpy(name.data(), rec, kNameSize);
    return name;
}

// Both versions read whole, for a pairing by name. Read again, a version
// may be no database by now: it is refused as at the start.
std::optional<Failure> LoadVersion(Env& sys, const std::string& path, Loaded& db) {
    // A file that reads well but is no whole database comes back as a flag in db, not as a
    // failure, so both flags are turned into failures here.
    if (std::optional<Failure> failure = LoadDatabase(sys, path, db))
        return failure;
    if (db.not_database)
        return Failure{.what = Failure::What::NotDownloadDatabase, .path = path};
    if (db.short_file)
        return Failure{.what = Failure::What::NotDatabase, .path = path, .number = db.size};
    return std::nullopt;
}

std::optional<Failure> PairLoaded(Env& sys, const std::string& older, const std::string& newer,
                                  PairVisitor& visit) {
    Loaded a, b;
    if (std::optional<Failure> failure = LoadVersion(sys, older, a))
        return failure;
    if (std::optional<Failure> failure = LoadVersion(sys, newer, b))
        return failure;
    PairTables(a.table, b.table, visit);
    return std::nullopt;
}

// The records of a reader a piece at a time.
struct Cursor {
    // Walks the records of one reader, which must outlive it. Have must return true before recs is
    // used, and Skip may not pass left.
    DbReader& reader;
    const char* recs = nullptr;
    std::size_t left = 0;
    bool ended = false;
    // Whether a record is at recs, reading the next piece when needed.
    bool Have() {
        // A nullptr stands for the end and for a failed read alike, so whoever loops on Have must
        // ask the reader's failed() afterwards. Once ended, the reader is not asked again.
        if (left == 0 && !ended) {
            recs = reader.NextRecords(left);
            ended = recs == nullptr;
            if (ended)
                left = 0;
        }
        return left > 0;
    }
    void Skip(std::size_t n) {
        recs += n * kRecSize;
        left -= n;
    }
};

}  // namespace

void PairTables(const DbTable& older, const DbTable& newer, PairVisitor& visit) {
    constexpr std::size_t kNone = DbTable::kNone;
    visit.Start(older.header(), newer.header());
    // Where a file holds a name twice, its later records of the name follow
    // one another in a chain from the first.
    std::vector<std::size_t> next_older;
    // Fewer names than records means that some name repeats; only then is the chain built. For
    // older records A, B, A, A, next_older[0] is 2 and next_older[2] is 3. The first record of a
    // name is met before its repeats, so last[first] is set by the time it is used as an index.
    if (older.names() < older.size()) {
        next_older.assign(older.size(), kNone);
        std::vector<std::size_t> last(older.size(), kNone);
        for (std::size_t at = 0; at < older.size(); at++) {
            const std::size_t first = older.First(at);
            if (first != at)
                next_older[last[first]] = at;
            last[first] = at;
        }
    }
    const bool newer_twice = newer.names() < newer.size();
    std::vector<std::size_t> partner_of;  // by a name's first record in newer: the older record its last one took
    if (newer_twice)
        partner_of.assign(newer.size(), kNone);
    std::vector<bool> paired(older.size(), false);
    for (std::size_t at = 0; at < newer.size(); at++) {
        const char* rec = newer.rec(at);
        const std::size_t first = newer_twice ? newer.First(at) : at;
        std::size_t partner = kNone;
        // The first record of a name looks it up; a repeat steps on from the partner the previous
        // one took. With A three times in newer and twice in older, the third A finds the chain at
        // its end and gets kNone, which is stored, so further repeats stay unpaired too.
        if (first == at)
            partner = older.Find(NameOf(rec));
        else if (partner_of[first] != kNone && !next_older.empty())
            partner = next_older[partner_of[first]];
        if (newer_twice)
            partner_of[first] = partner;
        if (partner != kNone)
            paired[partner] = true;
        visit.Pair(rec, partner == kNone ? nullptr : older.rec(partner));
    }
    // Runs after the whole newer table, since a later repeat there could still have claimed an
    // older record.
    for (std::size_t at = 0; at < older.size(); at++) {
        if (!paired[at])
            visit.Gone(older.rec(at));
    }
}

std::optional<Failure> PairVersions(Env& sys, const std::string& older, const std::string& newer_path,
                                    DbReader& newer, const FILCTR_HED& newer_hed, PairVisitor& visit) {
    Scan old;
    if (std::optional<Failure> failure = OpenScan(sys, older, old))
        return failure;
    visit.Start(old.hed, newer_hed);
    Cursor a{old.reader}, b{newer};
    bool by_place = true;
    while (by_place && b.Have()) {
        // A failed read of the older file ends up here too, and its missing records are told as
        // new. The check of failed() below turns that into a failure.
        if (!a.Have()) {
            // Past the older version's end: names added since.
            for (std::size_t i = 0; i < b.left; i++)
                visit.Pair(b.recs + i * kRecSize, nullptr);
            b.Skip(b.left);
            continue;
        }
        // The pieces of the two files need not be of equal length. With 100 records left in a and
        // 60 in b, 60 are compared, a keeps 40, and b reads its next piece on the next turn.
        const std::size_t n = std::min(a.left, b.left);
        std::size_t i = 0;
        for (; i < n; i++) {
            const char* x = a.recs + i * kRecSize;
            const char* y = b.recs + i * kRecSize;
            if (!SameName(x, y))
                break;
            visit.Pair(y, x);
        }
        by_place = i == n;
        a.Skip(i);
        b.Skip(i);
    }
    // Skipped after a name mismatch: the older records left over may still pair by name further
    // on, so calling them gone would be wrong.
    if (by_place) {
        // Past the newer version's end: records removed since, which pair
        // with nothing, as they would by name.
        while (a.Have()) {
            for (std::size_t i = 0; i < a.left; i++)
                visit.Gone(a.recs + i * kRecSize);
            a.Skip(a.left);
        }
    }
    // Both readers are checked before the result is used or the pairing starts over, because a
    // read that failed looks just like the end of the file.
    if (old.reader.failed())
        return ScanFailure(older, old);
    if (newer.failed())
        return FileFailure(newer_path, newer.status());
    if (by_place)
        return std::nullopt;
    return PairLoaded(sys, older, newer_path, visit);
}

std::optional<Failure> PairVersions(Env& sys, const std::string& older, const std::string& newer,
                                    PairVisitor& visit) {
    Scan db;
    if (std::optional<Failure> failure = OpenScan(sys, newer, db))
        return failure;
    return PairVersions(sys, older, newer, db.reader, db.hed, visit);
}

std::int64_t FileDownloads(const Moves& moves, const char* newer, const char* older) {
    // A file without an older record starts from zero unless the edits say otherwise. With no
    // edits, 120 then and 150 now give 30, while 120 then and 20 now give 20.
    const std::optional<std::int64_t> paired =
        older ? std::optional<std::int64_t>(DecodeRecCount(older)) : std::nullopt;
    // Without edits between, a name is its own: no need to look it up.
    const std::int64_t then = moves.empty() ? paired.value_or(0) : moves.Then(NameOf(newer), paired);
    return CountedSince(then, DecodeRecCount(newer));
}

namespace {

// Turns the pairs into the rows of a DiffOutcome, which must outlive it, as must the moves. Finish
// is to be called once, after a pairing that succeeded.
class DiffRows : public PairVisitor {
public:
    DiffRows(DiffOutcome& outcome, const Moves& moves) : outcome_(outcome), moves_(moves) {}

    void Start(const FILCTR_HED& older, const FILCTR_HED& newer) override {
        outcome_.older.hed = older;
        outcome_.newer.hed = newer;
        outcome_.older.records = outcome_.newer.records = 0;
        outcome_.rows.clear();
        // The gone rows live outside the outcome until Finish, so they need their own clearing
        // when the pairing starts over.
        gone_.clear();
    }
    void Pair(const char* newer, const char* older) override {
        outcome_.newer.records++;
        const std::int16_t now = DecodeRecCount(newer);
        std::optional<std::int16_t> then;
        if (older != nullptr) {
            outcome_.older.records++;
            then = DecodeRecCount(older);
        }
        const FileName name = NameOf(newer);
        const std::int64_t downloads = FileDownloads(moves_, newer, older);
        // Asked before the counts are compared, so a touched name gets a row even when its count
        // is the same in both versions.
        if (moves_.Touched(name)) {
            outcome_.rows.push_back({name, DiffRow::Change::Edited, then, now, downloads});
            return;
        }
        if (!then) {
            outcome_.rows.push_back({name, DiffRow::Change::New, std::nullopt, now, downloads});
            return;
        }
        // An unchanged file gets no row, though it is counted in the records of both sides.
        if (now == *then)
            return;
        outcome_.rows.push_back(
            {name, now > *then ? DiffRow::Change::Up : DiffRow::Change::Down, then, now, downloads});
    }
    void Gone(const char* older) override {
        outcome_.older.records++;
        const FileName name = NameOf(older);
        const DiffRow::Change change = moves_.Touched(name) ? DiffRow::Change::Edited : DiffRow::Change::Gone;
        gone_.push_back({name, change, DecodeRecCount(older), std::nullopt, std::nullopt});
    }
    // The rows in their order.
    void Finish() {
        // The sort reads downloads without a check, which holds because Pair sets it in each row
        // it adds. Gone rows have none, so they are appended only afterwards.
        std::stable_sort(outcome_.rows.begin(), outcome_.rows.end(),
                         [](const DiffRow& a, const DiffRow& b) { return *a.downloads > *b.downloads; });
        outcome_.rows.insert(outcome_.rows.end(), gone_.begin(), gone_.end());
    }

private:
    DiffOutcome& outcome_;
    const Moves& moves_;
    std::vector<DiffRow> gone_;
};

// The file an argument of diff names: itself, or the snapshot of its day;
// snap tells which snapshot of the database it is, when it is one.
std::optional<Failure> Resolve(const std::vector<Snapshot>& snaps, const DiffRequest& request, const std::string& path,
                               const std::string& arg, DiffSide& side, std::optional<Snapshot>& snap) {
    // An argument that parses as a date is taken as a day and not as a path. With snapshots of the
    // 3rd and the 10th, the 7th names that of the 3rd.
    const std::optional<CivilDate> day = ParseIsoDate(arg);
    if (!day) {
        side.path = arg;
        for (const Snapshot& one : snaps) {
            // Paths are matched as text, so a snapshot is recognized only when spelled as in
            // snaps.
            if (one.path == arg)
                snap = one;
        }
        return std::nullopt;
    }
    const Snapshot* found = NewestOnOrBefore(snaps, DayNumber(*day));
    if (found == nullptr)
        return NoSnapshot(path, request.dir, day);
    side.path = found->path;
    side.snapshot = found->day;
    snap = *found;
    return std::nullopt;
}

}  // namespace

DiffOutcome Diff(const RunEnv& env, const DiffRequest& request, const std::string& path) {
    DiffOutcome outcome;
    // The snapshots and the journal, wherever the database is known.
    std::vector<Snapshot> snaps;
    Versions versions;
    const bool of_database = !path.empty();
    // Without a database path snaps stays empty, so a date argument ends in the NoSnapshot failure
    // while plain file paths still work.
    if (of_database) {
        if ((outcome.failure = FindSnapshots(env.sys, path, request.dir, env.today, snaps, outcome.notes)))
            return outcome;
    }
    std::optional<Snapshot> older, newer;
    if ((outcome.failure = Resolve(snaps, request, path, request.older, outcome.older, older)))
        return outcome;
    bool newer_is_database = request.newer.empty();
    if (newer_is_database)
        outcome.newer.path = path;
    else if ((outcome.failure = Resolve(snaps, request, path, request.newer, outcome.newer, newer)))
        return outcome;
    newer_is_database = newer_is_database || (of_database && outcome.newer.path == path);
    // The journal tells what came between two versions of the database.
    Moves moves;
    // Only a snapshot has a place in the journal to start from. If either side is some other file,
    // moves and edits stay empty and the counts are compared as they stand.
    if (older && (newer || newer_is_database)) {
        if ((outcome.failure = ReadVersions(env.sys, path, request.dir, versions)))
            return outcome;
        const long from = PlaceOf(versions.journal, older->day);
        const long to = newer ? PlaceOf(versions.journal, newer->day) : PlaceNow(versions.journal);
        // The entries are copied because the journal is local to this call.
        for (const JournalEntry* entry : EditsBetween(versions.journal, from, to))
            outcome.edits.push_back(*entry);
        moves = newer ? versions.Between(*older, &*newer) : versions.Between(*older, nullptr);
        if ((outcome.failure = moves.ReadOlder(env.sys, older->path)))
            return outcome;
    }
    DiffRows rows(outcome, moves);
    if ((outcome.failure = PairVersions(env.sys, outcome.older.path, outcome.newer.path, rows)))
        return outcome;
    rows.Finish();
    // If the older total is 1000 and the edits moved 50 in, this is 1050; a newer total of 1200
    // then means 150 downloads were counted between.
    outcome.downloads_then = outcome.older.hed.num_fildls + moves.downloads();
    outcome.cdroms_then = outcome.older.hed.num_cdroms + moves.cdroms();
    return outcome;
}

}  // namespace qx
