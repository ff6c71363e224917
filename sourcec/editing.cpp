/*
 * Carries out the edits of a database and hands back what happened as data, an EditOutcome of
 * changes, unmatched names, leftovers or a failure. Each edit goes the same way: Take fills a Held
 * with the table, the edit works on a table in memory, and Finish gets the resulting bytes along
 * with whether they differ. An edit that fails or finds nothing to do returns before Finish.
 * Changes are recorded with copies of the records taken before they are altered, since the table
 * is edited in place.
 */
#include "editing.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "cp437.h"
#include "dates.h"
#include "dbcheck.h"
#include "dbimport.h"
#include "dbsource.h"
#include "editsteps.h"
#include "selection.h"

namespace qx {

namespace {

// The later of two last-download dates, compared as days; a valid date
// wins over one that is not.
DateText Later(const DateText& a, const DateText& b) {
    const std::optional<CivilDate> da = ParseDateText(a), db = ParseDateText(b);
    // Tested first, so that with two invalid dates the text in `a` stays; on equal days `a` stays
    // too.
    if (!db)
        return a;
    if (!da)
        return b;
    return DayNumber(*db) > DayNumber(*da) ? b : a;
}

// Adds the count of record `from` to record `into`'s, stopping at 32767,
// and keeps the later date there.
void Fold(DbTable& table, std::size_t into, std::size_t from) {
    // Record `from` itself is left as it is; the callers drop it afterwards by its mark in `keep`.
    const FILCTR_REC a = table.Record(into), b = table.Record(from);
    table.SetCount(into, AddCount(a.fil_cnt, b.fil_cnt));
    table.SetDate(into, Later(a.fil_lastdate, b.fil_lastdate));
}

// Compares the headers as they would be encoded, so they are equal exactly when they would give
// the same bytes in the file.
bool SameHeader(const FILCTR_HED& a, const FILCTR_HED& b) {
    char x[kHedSize], y[kHedSize];
    EncodeHed(a, x);
    EncodeHed(b, y);
    return std::string_view(x, kHedSize) == std::string_view(y, kHedSize);
}

}  // namespace

EditOutcome Remove(Env& sys, const RemoveRequest& request, const std::string& path) {
    EditOutcome outcome;
    Held held(sys, {.dry_run = request.dry_run, .backup = request.backup});
    // The second argument is true only in Reset and Repair, the two edits that go on to look at
    // held.short_file.
    if ((outcome.failure = Take(path, false, held)))
        return outcome;
    // An empty pattern is what marks an argument as a plain name, to be compared whole.
    struct Wanted {
        std::string pattern;  // code page 437, when the argument is a pattern
        FileName name;        // else the stored name
        bool matched = false;
    };
    std::vector<Wanted> wanted;
    for (const std::string& arg : request.names) {
        if (IsPattern(arg))
            wanted.push_back({Utf8ToCp437(arg), {}, false});
        else
            wanted.push_back({"", TypedName(arg), false});
    }
    DbTable& table = held.table;
    std::vector<bool> keep(table.size(), true);
    bool removed = false;
    for (std::size_t at = 0; at < table.size(); at++) {
        const FILCTR_REC rec = table.Record(at);
        // The loop does not stop at the first match: when a name and a pattern both cover one
        // record, both must be marked as matched, or one would be reported as unmatched.
        for (Wanted& w : wanted) {
            const bool match = w.pattern.empty() ? rec.fil_name == w.name
                                                 : MatchPattern(w.pattern, ShownName(rec.fil_name));
            w.matched = w.matched || match;
            keep[at] = keep[at] && !match;
        }
        // Asked once after all arguments, so a record that several of them match is reported a
        // single time.
        if (!keep[at]) {
            outcome.changes.push_back({.what = Change::What::Removed, .before = rec});
            removed = true;
        }
    }
    for (std::size_t i = 0; i < wanted.size(); i++) {
        // One entry was made per argument, in order, so index i finds the text as the user typed
        // it.
        if (!wanted[i].matched)
            outcome.unmatched.push_back(request.names[i]);
    }
    if (!removed)
        return outcome;  // nothing matched: nothing to write
    // Records are dropped in one go after the walk, because `keep` and the loop go by the record
    // numbers of the table as it was read.
    table.Keep(keep);
    RaiseFlag(table);
    Finish(held, table.bytes(), path, true, request.dry_run, outcome);
    return outcome;
}

// Gives a record a new name or, when that name is taken and merging is asked for, folds the record
// into the one that has it. The names are checked before the database is taken, as those checks
// need nothing from it.
EditOutcome Rename(Env& sys, const RenameRequest& request, const std::string& path) {
    EditOutcome outcome;
    FileName to;
    if (std::string why = CheckName(request.to, to); !why.empty()) {
        outcome.failure = Failure{.what = Failure::What::BadName, .name = request.to, .detail = std::move(why)};
        return outcome;
    }
    const FileName from = TypedName(request.from);
    // Compares stored names, so two spellings that come to the same stored name are refused as
    // well. Past this point both lookups would find one record, and a merge would fold it into
    // itself and then drop it.
    if (from == to) {
        outcome.failure = Failure{.what = Failure::What::SameName, .name = request.from, .other = request.to};
        return outcome;
    }
    Held held(sys, {.dry_run = request.dry_run, .backup = request.backup});
    if ((outcome.failure = Take(path, false, held)))
        return outcome;
    DbTable& table = held.table;
    const std::size_t old_at = table.Find(from);
    if (old_at == DbTable::kNone) {
        outcome.failure = Failure{.what = Failure::What::NotIn, .path = path, .name = request.from};
        return outcome;
    }
    const FILCTR_REC before = table.Record(old_at);
    const std::size_t new_at = table.Find(to);
    if (new_at == DbTable::kNone) {
        table.SetName(old_at, to);
        outcome.changes.push_back({.what = Change::What::Renamed, .before = before, .after = table.Record(old_at)});
    } else if (!request.merge) {
        outcome.failure = Failure{.what = Failure::What::AlreadyIn, .path = path, .name = request.to, .other = request.from};
        return outcome;
    } else {
        // Uses the record numbers found above, so it comes before Keep drops the old record.
        // Counts of 30000 and 5000 end as 32767 under the new name.
        Fold(table, new_at, old_at);
        outcome.changes.push_back({.what = Change::What::Merged, .before = before, .after = table.Record(new_at)});
        std::vector<bool> keep(table.size(), true);
        keep[old_at] = false;
        table.Keep(keep);
    }
    RaiseFlag(table);
    Finish(held, table.bytes(), path, true, request.dry_run, outcome);
    return outcome;
}

EditOutcome Set(const RunEnv& env, const SetRequest& request, const std::string& path) {
    EditOutcome outcome;
    Held held(env.sys, {.dry_run = request.dry_run, .backup = request.backup});
    if ((outcome.failure = Take(path, false, held)))
        return outcome;
    // The count asked for: as given, or moved from the one there (0 for a
    // new record) within the counts a record may hold.
    auto count = [&](std::int64_t was) {
        // The sum is made in 64 bits and clamped before it is narrowed: 10 moved by -25 gives -15,
        // which becomes kMinCount, and 32760 moved by 10 gives 32770, which 16 bits could not
        // hold.
        const std::int64_t wanted = request.relative ? was + request.count : request.count;
        return static_cast<std::int16_t>(std::clamp<std::int64_t>(wanted, kMinCount, kMaxCount));
    };
    DbTable& table = held.table;
    const std::size_t at = table.Find(TypedName(request.name));
    if (at == DbTable::kNone) {
        if (!request.add) {
            outcome.failure = Failure{.what = Failure::What::NotInAdd, .path = path, .name = request.name};
            return outcome;
        }
        FILCTR_REC fresh;
        // Only a name about to be added must pass CheckName; a record already there can be set
        // whatever its name.
        if (std::string why = CheckName(request.name, fresh.fil_name); !why.empty()) {
            outcome.failure = Failure{.what = Failure::What::BadName, .name = request.name, .detail = std::move(why)};
            return outcome;
        }
        fresh.fil_cnt = count(0);
        // A new record needs some date, so today stands in for one not given; an existing record
        // keeps its date in that case.
        fresh.fil_lastdate = MakeDateText(request.date.value_or(env.today));
        (void)table.FindOrAdd(fresh);
        outcome.changes.push_back({.what = Change::What::Added, .after = fresh});
        RaiseFlag(table);
        Finish(held, table.bytes(), path, true, request.dry_run, outcome);
        return outcome;
    }
    const FILCTR_REC before = table.Record(at);
    table.SetCount(at, count(before.fil_cnt));
    if (request.date)
        table.SetDate(at, MakeDateText(*request.date));
    const FILCTR_REC after = table.Record(at);
    // Judged by the stored values, not by the request: setting a count of 7 to 7 with no new date
    // is Unchanged, and the flag is not raised.
    const bool changed = after.fil_cnt != before.fil_cnt || after.fil_lastdate != before.fil_lastdate;
    outcome.changes.push_back({.what = changed ? Change::What::Set : Change::What::Unchanged, .before = before, .after = after});
    if (changed)
        RaiseFlag(table);
    Finish(held, table.bytes(), path, changed, request.dry_run, outcome);
    return outcome;
}

EditOutcome Reset(const RunEnv& env, const ResetRequest& request, const std::string& path) {
    EditOutcome outcome;
    Held held(env.sys, {.dry_run = request.dry_run, .backup = request.backup});
    if ((outcome.failure = Take(path, true, held)))
        return outcome;
    DbTable& table = held.table;
    const FILCTR_HED fresh = NewDBS(MakeDateText(env.today));
    // A reset of a database that is already reset counts as no change, so each thing that could
    // differ is looked at: the length, the trailing bytes, the header and, below, the records.
    bool changed = held.short_file || table.trailing() > 0 || !SameHeader(table.header(), fresh);
    // Taken now, because Create empties the table and the report tells how many records there
    // were.
    const std::uint64_t records = held.short_file ? 0 : table.size();
    if (held.short_file)
        table.Create(fresh);
    if (request.keep_names) {
        for (std::size_t at = 0; at < table.size(); at++) {
            // The old count must be read before the next line zeroes it. Names and last dates
            // stay.
            changed = changed || DecodeRecCount(table.rec(at)) != 0;
            table.SetCount(at, 0);
        }
        table.SetHeader(fresh);
    } else {
        changed = changed || table.size() > 0;
        table.Create(fresh);
    }
    outcome.changes.push_back({.what = request.keep_names ? Change::What::ResetKept : Change::What::Reset,
                               .number = records,
                               .text = path,
                               .date = env.today});
    Finish(held, table.bytes(), path, changed, request.dry_run, outcome);
    return outcome;
}

// Mends in an order that matters: negative counts and repeated names are settled first, then the
// total is raised to cover the counts that result, and the check at the end sees the mended table.
EditOutcome Repair(Env& sys, const RepairRequest& request, const std::string& path) {
    EditOutcome outcome;
    Held held(sys, {.dry_run = request.dry_run, .backup = request.backup});
    if ((outcome.failure = Take(path, true, held)))
        return outcome;
    if (held.short_file) {
        // Without a header there is nothing to mend from; reset starts afresh.
        outcome.left.push_back(*NotADatabase(held.size));
        return outcome;
    }
    DbTable& table = held.table;
    bool changed = false;
    if (table.trailing() > 0) {
        outcome.changes.push_back({.what = Change::What::DroppedBytes, .number = table.trailing()});
        changed = true;
    }
    FILCTR_HED hed = table.header();
    if (hed.update != 'y' && hed.update != 'n') {
        // Recorded before the flag is overwritten, so that the report shows the byte that was
        // there.
        outcome.changes.push_back({.what = Change::What::FlagSet, .flag = hed.update});
        hed.update = 'y';
        table.SetHeader(hed);
        changed = true;
    }

    // Counts below 0 become 0, then every later record of a name is folded
    // into its first, as the counter would have counted it there.
    bool records_changed = false;
    std::vector<bool> keep(table.size(), true);
    for (std::size_t at = 0; at < table.size(); at++) {
        const FILCTR_REC rec = table.Record(at);
        if (rec.fil_cnt < kMinCount) {
            outcome.changes.push_back({.what = Change::What::CountZeroed, .before = rec, .number = at + 1});
            // Zeroed before the fold below, so that a negative count takes nothing away: a first
            // record of 10 and a later one of -4 give 10, not 6. The first record comes earlier in
            // the walk, so its own count is mended by then.
            table.SetCount(at, 0);
            records_changed = true;
        }
        const std::size_t first = table.First(at);
        if (first == at)
            continue;
        Fold(table, first, at);
        keep[at] = false;
        // `after` is the first record as it stands so far: counts of 3, 4 and 5 under one name
        // report 7, then 12. The numbers count from 1 and are those from before any record is
        // dropped.
        outcome.changes.push_back({.what = Change::What::RecordMerged,
                                   .before = rec,
                                   .after = table.Record(first),
                                   .number = at + 1,
                                   .into = first + 1});
        records_changed = true;
    }
    if (records_changed) {
        table.Keep(keep);
        RaiseFlag(table);
    }
    // Counts above the total: downloads the header lost, which the total
    // takes in again.
    if (CoverCounts(table, outcome.changes))
        changed = true;

    // What is left is told as check tells it.
    outcome.left = CheckDatabase(table, 0);
    Finish(held, table.bytes(), path, changed || records_changed, request.dry_run, outcome);
    return outcome;
}

// Replaces all records by the rows of a CSV or JSON file, keeping the old header. The file is read
// and parsed whole before the database is taken, so a bad row ends the import before the database
// is touched.
EditOutcome Import(Env& sys, const ImportRequest& request, const std::string& path) {
    EditOutcome outcome;
    const std::string& file = request.file;
    std::optional<Format> format = request.format;
    if (!format) {
        // A lowered copy serves the test of the ending, so LIST.CSV is taken as CSV while `file`
        // keeps its case for opening and messages.
        std::string lower = file;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.ends_with(".csv"))
            format = Format::Csv;
        else if (lower.ends_with(".json"))
            format = Format::Json;
        else {
            outcome.failure = Failure{.what = Failure::What::UnknownFormat, .path = file};
            return outcome;
        }
    }
    std::string text;
    if ((outcome.failure = ReadWholeFile(sys, file, text)))
        return outcome;
    DbTable rows;
    rows.Create(FILCTR_HED{});
    ImportError error;
    if (!(*format == Format::Csv ? ImportCsv(text, rows, error) : ImportJson(text, rows, error))) {
        outcome.failure = Failure{.what = Failure::What::BadRow, .path = file, .number = error.line, .detail = error.reason};
        return outcome;
    }
    // The text can be large and is no longer needed; clear alone would keep its memory while the
    // old database is loaded beside the rows.
    text.clear();
    text.shrink_to_fit();

    Held held(sys);
    if ((outcome.failure = Take(path, false, held)))
        return outcome;
    // What changes, name by name: the first record of a name in the old file
    // against its row; a later record of the name, or a name with no row,
    // goes.
    const DbTable& old = held.table;
    for (std::size_t at = 0; at < old.size(); at++) {
        const FILCTR_REC rec = old.Record(at);
        // With old records A, B, A and a single row A, this reports B and the second A.
        if (old.First(at) != at || rows.Find(rec.fil_name) == DbTable::kNone)
            outcome.changes.push_back({.what = Change::What::RemovedRecord, .before = rec});
    }
    for (std::size_t at = 0; at < rows.size(); at++) {
        const FILCTR_REC rec = rows.Record(at);
        const std::size_t was = old.Find(rec.fil_name);
        if (was == DbTable::kNone) {
            outcome.changes.push_back({.what = Change::What::Added, .after = rec});
            continue;
        }
        const FILCTR_REC before = old.Record(was);
        if (before.fil_cnt != rec.fil_cnt || before.fil_lastdate != rec.fil_lastdate)
            outcome.changes.push_back({.what = Change::What::Set, .before = before, .after = rec});
    }
    outcome.changes.push_back(
        {.what = Change::What::Imported, .number = rows.size(), .into = old.size(), .text = file});

    // Replaces the whole header made by Create, flag included, so RaiseFlag has to follow it.
    rows.SetHeader(old.header());
    RaiseFlag(rows);
    // Compares the bytes rather than the list of changes: the same rows in another order report no
    // record as changed, yet make a different file.
    Finish(held, rows.bytes(), path, rows.bytes() != old.bytes(), request.dry_run, outcome);
    return outcome;
}

}  // namespace qx
