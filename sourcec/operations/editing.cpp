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

// Adds the count of record `from` to record `into`'s, stopping at 32767,
// and keeps the later date there.
void Fold(DbTable& table, std::size_t into, std::size_t from) {
    const FILCTR_REC a = table.Record(into), b = table.Record(from);
    table.SetCount(into, AddCount(a.fil_cnt, b.fil_cnt));
    table.SetDate(into, LaterDateText(a.fil_lastdate, b.fil_lastdate));
}

bool SameHeader(const FILCTR_HED& a, const FILCTR_HED& b) {
    char x[kHedSize], y[kHedSize];
    EncodeHed(a, x);
    EncodeHed(b, y);
    return std::string_view(x, kHedSize) == std::string_view(y, kHedSize);
}

}  // namespace

EditOutcome Remove(const RunEnv& env, const RemoveRequest& request, const std::string& path) {
    EditOutcome outcome;
    Held held(env.sys, {.dry_run = request.dry_run, .backup = request.backup});
    if ((outcome.failure = Take(path, false, held)))
        return outcome;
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
        for (Wanted& w : wanted) {
            const bool match = w.pattern.empty() ? rec.fil_name == w.name
                                                 : MatchPattern(w.pattern, ShownName(rec.fil_name));
            w.matched = w.matched || match;
            keep[at] = keep[at] && !match;
        }
        if (!keep[at]) {
            outcome.changes.push_back({.what = Change::What::Removed, .before = rec});
            removed = true;
        }
    }
    for (std::size_t i = 0; i < wanted.size(); i++) {
        if (!wanted[i].matched)
            outcome.unmatched.push_back(request.names[i]);
    }
    if (!removed)
        return outcome;  // nothing matched: nothing to write
    table.Keep(keep);
    RaiseFlag(table);
    Finish(held, table.bytes(), path, true, request.dry_run, {request.dir, "remove", env.today}, outcome);
    return outcome;
}

EditOutcome Rename(const RunEnv& env, const RenameRequest& request, const std::string& path) {
    EditOutcome outcome;
    FileName to;
    if (std::string why = CheckName(request.to, to); !why.empty()) {
        outcome.failure = Failure{.what = Failure::What::BadName, .name = request.to, .detail = std::move(why)};
        return outcome;
    }
    const FileName from = TypedName(request.from);
    if (from == to) {
        outcome.failure = Failure{.what = Failure::What::SameName, .name = request.from, .other = request.to};
        return outcome;
    }
    Held held(env.sys, {.dry_run = request.dry_run, .backup = request.backup});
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
        Fold(table, new_at, old_at);
        outcome.changes.push_back({.what = Change::What::Merged, .before = before, .after = table.Record(new_at)});
        std::vector<bool> keep(table.size(), true);
        keep[old_at] = false;
        table.Keep(keep);
    }
    RaiseFlag(table);
    const EditNote note{request.dir, new_at == DbTable::kNone ? "rename" : "merge", env.today,
                        {{from, to, new_at != DbTable::kNone}}};
    Finish(held, table.bytes(), path, true, request.dry_run, note, outcome);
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
        if (std::string why = CheckName(request.name, fresh.fil_name); !why.empty()) {
            outcome.failure = Failure{.what = Failure::What::BadName, .name = request.name, .detail = std::move(why)};
            return outcome;
        }
        fresh.fil_cnt = count(0);
        fresh.fil_lastdate = MakeDateText(request.date.value_or(env.today));
        (void)table.FindOrAdd(fresh);
        outcome.changes.push_back({.what = Change::What::Added, .after = fresh});
        RaiseFlag(table);
        Finish(held, table.bytes(), path, true, request.dry_run, {request.dir, "set", env.today}, outcome);
        return outcome;
    }
    const FILCTR_REC before = table.Record(at);
    table.SetCount(at, count(before.fil_cnt));
    if (request.date)
        table.SetDate(at, MakeDateText(*request.date));
    const FILCTR_REC after = table.Record(at);
    const bool changed = after.fil_cnt != before.fil_cnt || after.fil_lastdate != before.fil_lastdate;
    outcome.changes.push_back({.what = changed ? Change::What::Set : Change::What::Unchanged, .before = before, .after = after});
    if (changed)
        RaiseFlag(table);
    Finish(held, table.bytes(), path, changed, request.dry_run, {request.dir, "set", env.today}, outcome);
    return outcome;
}

EditOutcome Reset(const RunEnv& env, const ResetRequest& request, const std::string& path) {
    EditOutcome outcome;
    Held held(env.sys, {.dry_run = request.dry_run, .backup = request.backup});
    if ((outcome.failure = Take(path, true, held)))
        return outcome;
    DbTable& table = held.table;
    const FILCTR_HED fresh = NewDBS(MakeDateText(env.today));
    bool changed = held.short_file || table.trailing() > 0 || !SameHeader(table.header(), fresh);
    const std::uint64_t records = held.short_file ? 0 : table.size();
    if (held.short_file)
        table.Create(fresh);
    if (request.keep_names) {
        for (std::size_t at = 0; at < table.size(); at++) {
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
    Finish(held, table.bytes(), path, changed, request.dry_run, {request.dir, "reset", env.today}, outcome);
    return outcome;
}

EditOutcome Repair(const RunEnv& env, const RepairRequest& request, const std::string& path) {
    EditOutcome outcome;
    Held held(env.sys, {.dry_run = request.dry_run, .backup = request.backup});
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
            table.SetCount(at, 0);
            records_changed = true;
        }
        const std::size_t first = table.First(at);
        if (first == at)
            continue;
        Fold(table, first, at);
        keep[at] = false;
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
    Finish(held, table.bytes(), path, changed || records_changed, request.dry_run, {request.dir, "repair", env.today},
           outcome);
    return outcome;
}

namespace {

// The format an import file is in: the one asked for, else the one its name
// ends in.
std::optional<Format> ImportFormat(const ImportRequest& request) {
    if (request.format)
        return request.format;
    std::string lower = request.file;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.ends_with(".csv"))
        return Format::Csv;
    if (lower.ends_with(".tsv"))
        return Format::Tsv;
    if (lower.ends_with(".json"))
        return Format::Json;
    return std::nullopt;
}

Failure ImportFailure(const std::string& file, ImportError error) {
    switch (error.what) {
    case ImportError::What::Read:
        return FileFailure(file, std::move(error.why));
    case ImportError::What::NotUtf8:
        return Failure{.what = Failure::What::NotUtf8, .path = file, .number = error.line};
    case ImportError::What::Row:
        break;
    }
    return Failure{.what = Failure::What::BadRow, .path = file, .number = error.line, .detail = std::move(error.reason)};
}

}  // namespace

// What an import changed, told from the records before and after it.
struct ImportDiff {
    virtual ~ImportDiff() = default;
    virtual void Tell(const std::function<void(const Change&)>& tell) const = 0;
};

namespace {

// An import that replaced the records.
struct ReplaceDiff final : ImportDiff {
    DbTable before;     // the database as it was
    std::string after;  // the new file: its records in the file's order
    std::string file;

    std::size_t size() const { return (after.size() - kHedSize) / kRecSize; }
    const char* rec(std::size_t at) const { return after.data() + kHedSize + at * kRecSize; }

    // The first old record of each new record's name, or kNone, for the n
    // records from `from`. A file that names the records in their old order
    // needs no lookup: the same name in the same place is its first record
    // when the old file holds no name twice.
    void Was(std::size_t from, std::size_t n, std::size_t* was) const {
        bool same = before.names() == before.size() && from + n <= before.size();
        for (std::size_t i = 0; same && i < n; i++) {
            same = RecNameBytes(before.rec(from + i)) == RecNameBytes(rec(from + i));
            was[i] = from + i;
        }
        if (!same)
            before.Find(rec(from), n, was);
    }

    // What changes, name by name: the first record of a name in the old file
    // against its row; a later record of the name, or a name with no row,
    // goes.
    void Tell(const std::function<void(const Change&)>& tell) const override {
        std::size_t was[DbTable::kBatch];
        std::vector<bool> kept(before.size(), false);
        for (std::size_t from = 0; from < size(); from += DbTable::kBatch) {
            const std::size_t n = std::min(DbTable::kBatch, size() - from);
            Was(from, n, was);
            for (std::size_t i = 0; i < n; i++) {
                if (was[i] != DbTable::kNone)
                    kept[was[i]] = true;
            }
        }
        for (std::size_t at = 0; at < before.size(); at++) {
            if (!kept[at])
                tell({.what = Change::What::RemovedRecord, .before = before.Record(at)});
        }
        for (std::size_t from = 0; from < size(); from += DbTable::kBatch) {
            const std::size_t n = std::min(DbTable::kBatch, size() - from);
            Was(from, n, was);
            for (std::size_t i = 0; i < n; i++) {
                const FILCTR_REC rec = DecodeRec(this->rec(from + i));
                if (was[i] == DbTable::kNone) {
                    tell({.what = Change::What::Added, .after = rec});
                    continue;
                }
                const FILCTR_REC old = before.Record(was[i]);
                if (old.fil_cnt != rec.fil_cnt || old.fil_lastdate != rec.fil_lastdate)
                    tell({.what = Change::What::Set, .before = old, .after = rec});
            }
        }
        tell({.what = Change::What::Imported, .number = size(), .into = before.size(), .text = file});
    }
};

// An import that changed and added only the records its file names.
struct UpdateDiff final : ImportDiff {
    DbTable table;                 // the database as it is now
    std::vector<Updated> updated;  // the records changed or added, in the rows' order
    std::size_t before = 0;        // the records before
    std::size_t rows = 0;
    std::string file;

    void Tell(const std::function<void(const Change&)>& tell) const override {
        for (const Updated& u : updated) {
            const FILCTR_REC now = table.Record(u.at);
            if (u.at >= before) {
                tell({.what = Change::What::Added, .after = now});
                continue;
            }
            FILCTR_REC was = now;
            was.fil_cnt = u.cnt;
            was.fil_lastdate = u.date;
            tell({.what = Change::What::Set, .before = was, .after = now});
        }
        tell({.what = Change::What::Imported, .number = rows, .into = before, .text = file});
    }
};

// Replaces the records with the file's. The file is read before the
// database is held, so that the lock is held only for the change itself.
// Its records leave their table and its index once they are all in: the old
// file's index is what finds the changes.
EditOutcome Replace(const RunEnv& env, const ImportRequest& request, const ImportForm& form, ImportInput& input,
                    const std::string& path) {
    EditOutcome outcome;
    auto diff = std::make_shared<ReplaceDiff>();
    diff->file = request.file;
    DbTable rows;
    rows.Create(FILCTR_HED{});
    ImportTarget target(rows);
    ImportError error;
    if (!ImportRows(input, form, target, error)) {
        outcome.failure = ImportFailure(request.file, std::move(error));
        return outcome;
    }
    diff->after = rows.Release();
    Held held(env.sys, {.dry_run = request.dry_run, .backup = request.backup});
    if ((outcome.failure = Take(path, false, held)))
        return outcome;
    // A name a spreadsheet rewrote would rename the record it was.
    if (!CheckSheetNames(target, {diff->after, held.table.bytes()}, error)) {
        outcome.failure = ImportFailure(request.file, std::move(error));
        return outcome;
    }
    // The header is kept; the flag becomes 'y'.
    FILCTR_HED hed = held.table.header();
    hed.update = 'y';
    EncodeHed(hed, diff->after.data());
    Finish(held, diff->after, path, diff->after != held.table.bytes(), request.dry_run,
           {request.dir, "import", env.today}, outcome);
    if (outcome.failure)
        return outcome;
    diff->before = std::move(held.table);
    outcome.imported = std::move(diff);
    return outcome;
}

// Changes the records the file names and adds the names it does not hold,
// in the held database itself.
EditOutcome Update(const RunEnv& env, const ImportRequest& request, const ImportForm& form, ImportInput& input,
                   const std::string& path) {
    EditOutcome outcome;
    Held held(env.sys, {.dry_run = request.dry_run, .backup = request.backup});
    if ((outcome.failure = Take(path, false, held)))
        return outcome;
    ImportTarget target(held.table, true);
    ImportError error;
    if (!ImportRows(input, form, target, error) || !CheckSheetNames(target, {held.table.bytes()}, error)) {
        outcome.failure = ImportFailure(request.file, std::move(error));
        return outcome;
    }
    const bool changed = !target.updated.empty() || held.table.header().update != 'y';
    RaiseFlag(held.table);
    Finish(held, held.table.bytes(), path, changed, request.dry_run, {request.dir, "import", env.today}, outcome);
    if (outcome.failure)
        return outcome;
    auto diff = std::make_shared<UpdateDiff>();
    diff->updated = std::move(target.updated);
    diff->before = target.before;
    diff->rows = target.rows;
    diff->file = request.file;
    diff->table = std::move(held.table);
    outcome.imported = std::move(diff);
    return outcome;
}

}  // namespace

void ForEachChange(const EditOutcome& outcome, const std::function<void(const Change&)>& tell) {
    // An import's records first: the raise of the total that covers them
    // comes after them, as after any edit's.
    if (outcome.imported)
        outcome.imported->Tell(tell);
    for (const Change& change : outcome.changes)
        tell(change);
}

EditOutcome Import(const RunEnv& env, const ImportRequest& request, const std::string& path) {
    Env& sys = env.sys;
    EditOutcome refused;
    const std::optional<Format> format = ImportFormat(request);
    if (!format) {
        refused.failure = Failure{.what = Failure::What::UnknownFormat, .path = request.file};
        return refused;
    }
    File in;
    if (Status status = OpenFile(sys, request.file, OpenMode::Read, in); !status.ok()) {
        refused.failure = FileFailure(request.file, std::move(status));
        return refused;
    }
    FileInput input(in);
    const ImportForm form{.format = *format, .encoding = request.encoding, .delimiter = request.delimiter};
    return request.update ? Update(env, request, form, input, path) : Replace(env, request, form, input, path);
}

}  // namespace qx
