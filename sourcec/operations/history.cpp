#include "history.h"

#include <algorithm>

#include "dates.h"
#include "dbsource.h"
#include "journal.h"
#include "replacement.h"

namespace qx {

namespace {

// A database's name cut before its extension's dot: "GT_DWNLD" and ".DBS".
// A name whose only dot starts it has no extension.
void SplitName(const std::string& name, std::string& stem, std::string& ext) {
    const std::size_t dot = name.rfind('.');
    const bool has_ext = dot != std::string::npos && dot > 0;
    stem = has_ext ? name.substr(0, dot) : name;
    ext = has_ext ? name.substr(dot) : "";
}

// Whether name is a temporary file that a killed run left while it wrote a
// snapshot of db_name.
bool IsSnapshotLeftover(const std::string& db_name, const std::string& name) {
    const std::size_t tag = name.rfind(".qx-");
    if (tag == std::string::npos)
        return false;
    const std::string base = name.substr(0, tag);
    return IsStagedName(name, base) && SnapshotDay(db_name, base).has_value();
}

}  // namespace

std::string SnapshotName(const std::string& db_name, const CivilDate& day) {
    std::string stem, ext;
    SplitName(db_name, stem, ext);
    return stem + "-" + IsoText(day) + ext;
}

std::optional<CivilDate> SnapshotDay(const std::string& db_name, const std::string& name) {
    std::string stem, ext;
    SplitName(db_name, stem, ext);
    const std::size_t date = stem.size() + 1;
    if (name.size() != date + 10 + ext.size() || !name.starts_with(stem) || name[stem.size()] != '-' ||
        !name.ends_with(ext))
        return std::nullopt;
    return ParseIsoDate(std::string_view(name).substr(date, 10));
}

std::string HistoryDir(const std::string& db_path, const std::string& dir) {
    return dir.empty() ? JoinPath(DirName(db_path), "history") : dir;
}

void FolderNotes::Add(const FolderNotes& more) {
    for (const std::string& entry : more.passed_over) {
        if (std::find(passed_over.begin(), passed_over.end(), entry) == passed_over.end())
            passed_over.push_back(entry);
    }
    for (const Snapshot& snap : more.future) {
        if (std::none_of(future.begin(), future.end(), [&](const Snapshot& s) { return s.path == snap.path; }))
            future.push_back(snap);
    }
}

std::optional<Failure> FindSnapshots(Env& sys, const std::string& db_path, const std::string& dir,
                                     const CivilDate& today, std::vector<Snapshot>& snaps, FolderNotes& notes) {
    snaps.clear();
    notes = FolderNotes{};
    const std::string folder = HistoryDir(db_path, dir);
    const std::string db_name = BaseName(db_path);
    std::vector<std::string> names;
    Status status = sys.ListDir(folder, names);
    if (status.Is(Status::Code::Missing))
        return std::nullopt;  // no snapshot taken yet
    if (!status.ok())
        return FileFailure(folder, std::move(status));
    const long now = DayNumber(today);
    for (const std::string& name : names) {
        const std::optional<CivilDate> day = SnapshotDay(db_name, name);
        if (!day)
            continue;
        // A directory, say, planted under a snapshot's name is no snapshot:
        // never read, never removed. One that cannot be looked at stays a
        // snapshot, whose reading then tells why.
        const std::string snap = JoinPath(folder, name);
        FileInfo info;
        if (sys.Stat(snap, info).ok() && !info.regular) {
            notes.passed_over.push_back(snap);
            continue;
        }
        // A snapshot of a day still to come was taken by a clock set wrong:
        // read as the newest, it would make the next real night a reset.
        if (DayNumber(*day) > now)
            notes.future.push_back({*day, DayNumber(*day), snap});
        else
            snaps.push_back({*day, DayNumber(*day), snap});
    }
    auto older = [](const Snapshot& a, const Snapshot& b) { return a.number < b.number; };
    std::sort(notes.passed_over.begin(), notes.passed_over.end());
    std::sort(notes.future.begin(), notes.future.end(), older);
    std::sort(snaps.begin(), snaps.end(), older);
    return std::nullopt;
}

const Snapshot* NewestOnOrBefore(const std::vector<Snapshot>& snaps, long day) {
    const Snapshot* found = nullptr;
    for (const Snapshot& snap : snaps) {
        if (snap.number <= day)
            found = &snap;
    }
    return found;
}

Failure NoSnapshot(const std::string& db_path, const std::string& dir, std::optional<CivilDate> day) {
    return {.what = Failure::What::NoSnapshot,
            .path = HistoryDir(db_path, dir),
            .name = BaseName(db_path),
            .detail = day ? IsoText(*day) : ""};
}

std::vector<bool> KeepSnapshots(const std::vector<Snapshot>& snaps, const KeepPolicy& policy) {
    std::vector<bool> keep(snaps.size(), false);
    if (snaps.empty())
        return keep;
    keep.back() = true;
    // Newest first, each rule keeps a snapshot whose day, week or month it
    // has not kept one of yet, while it may keep more.
    struct Rule {
        std::int64_t left;
        long (*bucket)(const Snapshot&);
        std::optional<long> last{};
    };
    Rule rules[] = {
        {policy.daily, [](const Snapshot& s) { return s.number; }},
        {policy.weekly, [](const Snapshot& s) { return WeekStart(s.number); }},
        {policy.monthly, [](const Snapshot& s) { return MonthNumber(s.day); }},
    };
    for (std::size_t i = snaps.size(); i-- > 0;) {
        for (Rule& rule : rules) {
            const long bucket = rule.bucket(snaps[i]);
            if (rule.left > 0 && rule.last != bucket) {
                keep[i] = true;
                rule.left--;
                rule.last = bucket;
            }
        }
    }
    return keep;
}

Moves Versions::Between(const Snapshot& older, const Snapshot* newer) const {
    const long to = newer != nullptr ? PlaceOf(journal, newer->day) : PlaceNow(journal);
    return Moves(EditsBetween(journal, PlaceOf(journal, older.day), to));
}

std::optional<Failure> ReadVersions(Env& sys, const std::string& db_path, const std::string& dir, Versions& versions) {
    return ReadJournal(sys, db_path, HistoryDir(db_path, dir), versions.journal);
}

namespace {

// Puts today's snapshot in place with the journal that marks its place,
// pruned (or gone, once no edit of it is wanted), as one step under the
// database's lock.
Committed WriteWithJournal(Replacement& db, const std::string& snapshot, std::string_view bytes,
                           const std::string& journal_path, const Journal& journal, Status& staged) {
    staged = db.Alongside(snapshot, bytes);
    if (staged.ok())
        staged = journal.HasEdits() ? db.Alongside(journal_path, JournalText(journal)) : db.RemoveAlongside(journal_path);
    if (!staged.ok())
        return {.why = staged};
    return db.CommitAlongside();
}

}  // namespace

SnapshotOutcome TakeSnapshot(const RunEnv& env, const SnapshotRequest& request, const std::string& path) {
    SnapshotOutcome outcome;
    outcome.dry_run = request.dry_run;
    Env& sys = env.sys;

    // The database's lock is held until the snapshot is in place, so that it
    // is a copy of one state of the database, never of a half-written one.
    Replacement db(sys);
    std::string bytes;
    Status status = db.Hold(path, false);
    if (status.ok())
        status = ReadDatabase(db.file(), bytes);
    if (!status.ok()) {
        outcome.failure = FileFailure(path, std::move(status));
        return outcome;
    }
    if ((outcome.failure = RefuseNonDatabase(path, bytes)))
        return outcome;
    outcome.records = (bytes.size() - kHedSize) / kRecSize;
    outcome.downloads = DecodeHed(bytes.data()).num_fildls;

    const std::string folder = HistoryDir(path, request.dir);
    const std::string db_name = BaseName(path);
    outcome.path = JoinPath(folder, SnapshotName(db_name, env.today));
    std::vector<Snapshot> snaps;
    if ((outcome.failure = FindSnapshots(sys, path, request.dir, env.today, snaps, outcome.notes)))
        return outcome;
    if (!outcome.notes.future.empty() && !request.force) {
        const Snapshot& newest = outcome.notes.future.back();
        outcome.failure = Failure{.what = Failure::What::FutureSnapshot,
                                  .path = newest.path,
                                  .other = IsoText(env.today),
                                  .detail = IsoText(newest.day)};
        return outcome;
    }
    Journal journal;
    bool journalled = false;
    if ((outcome.failure = ReadJournal(sys, path, folder, journal, &journalled)))
        return outcome;

    if (!request.dry_run) {
        FileInfo info;
        status = sys.Stat(folder, info);
        if (status.Is(Status::Code::Missing)) {
            status = sys.MakeDir(folder);
            if (status.Is(Status::Code::Exists)) {
                status = Status();  // made by another run meanwhile
            } else if (status.ok()) {
                // The folder is made: one whose name may not last a crash
                // holds a snapshot that may not either, which is no failure.
                outcome.folder = folder;
                outcome.folder_unflushed = sys.SyncDir(DirName(folder));
            }
        }
        if (!status.ok()) {
            outcome.failure = FileFailure(folder, std::move(status));
            return outcome;
        }
        // No other run writes a snapshot of this database, or its journal,
        // while we hold its lock: what is staged beside one is a killed
        // run's.
        std::vector<std::string> names;
        if (sys.ListDir(folder, names).ok()) {
            for (const std::string& name : names) {
                if (IsSnapshotLeftover(db_name, name) || IsStagedName(name, BaseName(JournalPath(folder, db_name))))
                    (void)sys.Remove(JoinPath(folder, name));  // else it stays for a later run
            }
        }
        Committed done;
        if (journalled) {
            std::vector<CivilDate> days;
            for (const Snapshot& snap : snaps)
                days.push_back(snap.day);
            Status staged;
            done = WriteWithJournal(db, outcome.path, bytes, JournalPath(folder, db_name),
                                    WithSnapshot(journal, env.today, days), staged);
            status = done.why;
        } else {
            Replacement snap(sys);
            status = snap.Target(outcome.path);
            snap.AttributesFrom(db.file());
            if (status.ok()) {
                done = snap.Commit(bytes);
                status = done.why;
            }
        }
        if (!done.placed()) {
            outcome.failure = FileFailure(outcome.path, std::move(status));
            outcome.unsettled = std::move(done.unsettled);
            return outcome;
        }
        if (done.unflushed()) {
            if (!done.alongside.ok())
                outcome.journal_later = std::move(done.alongside);
            else
                outcome.unflushed = std::move(done.why);
        }
    }
    outcome.written = true;

    // Today's snapshot takes the place of one taken earlier today. A
    // snapshot that cannot be removed stays for a later run; the others go.
    // Those dated after today are no part of it: they stay as they are.
    const long today = DayNumber(env.today);
    std::erase_if(snaps, [&](const Snapshot& s) { return s.number == today; });
    snaps.push_back({env.today, today, outcome.path});
    std::sort(snaps.begin(), snaps.end(), [](const Snapshot& a, const Snapshot& b) { return a.number < b.number; });
    const std::vector<bool> keep = KeepSnapshots(snaps, request.keep);
    for (std::size_t i = 0; i < snaps.size(); i++) {
        if (keep[i] || snaps[i].number == today)
            continue;
        if (!request.dry_run) {
            if (status = sys.Remove(snaps[i].path); !status.ok()) {
                outcome.prune_failures.push_back(FileFailure(snaps[i].path, std::move(status)));
                continue;
            }
        }
        outcome.removed.push_back(snaps[i].path);
    }
    if (!request.dry_run && !outcome.removed.empty()) {
        if (status = sys.SyncDir(folder); !status.ok())
            outcome.prune_failures.push_back(FileFailure(folder, std::move(status)));
    }
    return outcome;
}

std::optional<Failure> HistoryRows(Env& sys, const std::vector<Snapshot>& snaps, const Versions& versions,
                                   std::vector<HistoryRow>& rows) {
    rows.clear();
    for (std::size_t i = 0; i < snaps.size(); i++) {
        const Snapshot& snap = snaps[i];
        Scan db;
        if (std::optional<Failure> failure = OpenScan(sys, snap.path, db))
            return failure;
        HistoryRow row{snap, db.hed, (db.size - kHedSize) / kRecSize, std::nullopt};
        if (i > 0) {
            // What the edits between the two moved in the total is no
            // download.
            const Moves moves = versions.Between(snaps[i - 1], &snap);
            row.since = CountedSince(rows.back().hed.num_fildls + moves.downloads(), row.hed.num_fildls);
        }
        rows.push_back(row);
    }
    return std::nullopt;
}

HistoryOutcome History(const RunEnv& env, const std::string& dir, const std::string& path) {
    HistoryOutcome outcome;
    std::vector<Snapshot> snaps;
    if ((outcome.failure = FindSnapshots(env.sys, path, dir, env.today, snaps, outcome.notes)))
        return outcome;
    Versions versions;
    if ((outcome.failure = ReadVersions(env.sys, path, dir, versions)))
        return outcome;
    outcome.failure = HistoryRows(env.sys, snaps, versions, outcome.rows);
    return outcome;
}

}  // namespace qx
