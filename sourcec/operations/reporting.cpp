/*
 * Answers questions about a database (totals, a listing, named records, a check, a top page) and
 * puts finished pages on disk. Except for the check, which loads the whole database, a query opens
 * it with OpenScan and reads its records once from front to back. A read error ends that loop just
 * as the end of the file does, so ScanFailure is asked afterwards, and the outcome's other fields
 * count only when its failure is empty. WritePage places a finished text and leaves the database
 * alone, while PublishPage makes the text under the database's lock and lowers its flag.
 */
#include "reporting.h"

#include <algorithm>

#include "dates.h"
#include "dbcheck.h"
#include "dbsource.h"
#include "pageguard.h"
#include "publishing.h"
#include "ranking.h"
#include "toptable.h"

namespace qx {

namespace {

// The bytes past the last of `records` whole records in a file of `size`
// bytes; 0 should the file have grown while it was read.
std::uint64_t Trailing(std::uint64_t size, std::uint64_t records) {
    // Both sizes are unsigned, so the compare must come before the subtraction or a grown file
    // would wrap to a huge number. A file of 34 bytes without a whole record gives 34 - 29 = 5.
    const std::uint64_t whole = kHedSize + kRecSize * records;
    return size > whole ? size - whole : 0;
}

// top's page from the records the reader has left, through the filter.
Page TopPage(const TopRequest& request, const Filter& filter, DbReader& reader, const FILCTR_HED& hed) {
    TopList top(request.top);
    // The scan's result is dropped here, so after a read error the page covers only the records
    // read until then. The callers find out from the reader: Top through ScanFailure, and
    // PublishMade by asking reader.failed() before it writes.
    ScanTopList(reader, top, [&](const FILCTR_REC& rec) { return Passes(filter, rec); });
    return BuildPage(top, hed, request.board);
}

}  // namespace

InfoOutcome Info(Env& sys, const std::string& path) {
    InfoOutcome outcome;
    Scan db;
    if ((outcome.failure = OpenScan(sys, path, db)))
        return outcome;
    InfoValues& info = outcome.info;
    std::size_t count = 0;
    // Only the count of each record is decoded. The totals grow in the outcome itself, so after a
    // failed read they are partial.
    while (const char* recs = db.reader.NextRecords(count)) {
        for (std::size_t i = 0; i < count; i++)
            info.sum_of_counts += DecodeRecCount(recs + i * kRecSize);
        info.records += count;
    }
    if ((outcome.failure = ScanFailure(path, db)))
        return outcome;
    info.path = path;
    info.hed = db.hed;
    info.trailing_bytes = Trailing(db.size, info.records);
    return outcome;
}

// Expects a fresh filter: patterns are appended to those it holds, and a start date already in it
// is narrowed, not replaced.
std::optional<Failure> MakeFilter(const RunEnv& env, const FilterSpec& spec, Filter& filter) {
    filter.min_count = spec.min_count;
    if (spec.since)
        filter.since = DayNumber(*spec.since);
    if (spec.days) {
        // --days 1 is today alone.
        const long from = DayNumber(env.today) - static_cast<long>(*spec.days - 1);
        // With both limits given the later start wins. For 7 days and a today numbered 1000, from
        // is 994, and 994 to 1000 are seven days.
        filter.since = filter.since ? std::max(*filter.since, from) : from;
    }
    // A window of days ends today: a date after it is a clock's mistake.
    if (filter.since)
        filter.until = DayNumber(env.today);
    for (const std::string& file : spec.exclude) {
        std::string text;
        if (std::optional<Failure> failure = ReadWholeFile(env.sys, file, text))
            return failure;
        // The patterns of all files gather in one list; the first file that cannot be read ends
        // the work.
        for (std::string& pattern : ParsePatterns(text))
            filter.exclude.push_back(std::move(pattern));
    }
    return std::nullopt;
}

namespace {

// The whole list by count: the records read as they stand, those that pass
// counted by count, then put in order by a counting sort (counts are 16
// bits), which keeps the records of one count in file order as the order
// asks.
void ListByCount(const Filter& filter, bool reverse, DbReader& reader, std::uint64_t size, ListOutcome& outcome) {
    std::string& records = outcome.records;
    if (size > kHedSize)
        records.reserve(static_cast<std::size_t>(size - kHedSize));  // only a hint: the file may have changed
    // A higher count has a higher slot, so the usual order turns the slots round: the last slot
    // gets key 0 and comes first. The reversed order takes the slot as it is.
    auto key = [reverse](const char* rec) {
        const std::int16_t cnt = DecodeRecCount(rec);
        return reverse ? CountSlot(cnt) : kCountValues - 1 - CountSlot(cnt);
    };
    const bool everything = PassesAll(filter);
    std::vector<bool> passes;
    // The records of key k are counted at k + 1, so that after summing, starts[k] is the first
    // place of key k. Keys 2, 0, 2 count as 0, 1, 0, 2 and sum to 0, 1, 1, 3: the second record
    // goes to place 0, the others to places 1 and 2.
    std::vector<std::size_t> starts(kCountValues + 1);  // of each key's records, once summed
    std::size_t count = 0;
    while (const char* recs = reader.NextRecords(count)) {
        for (std::size_t i = 0; i < count; i++) {
            const char* rec = recs + i * kRecSize;
            // Refused records get an entry too, since an index into passes is also the record's
            // index in records. Decoding is skipped when the filter lets everything through.
            passes.push_back(everything || Passes(filter, DecodeRec(rec)));
            if (passes.back())
                starts[key(rec) + 1]++;
        }
        // The raw bytes are kept in the outcome because ListedRecord decodes from them after the
        // reader is gone.
        records.append(recs, count * kRecSize);
    }
    for (std::size_t k = 1; k < starts.size(); k++)
        starts[k] += starts[k - 1];
    // The last sum is the number of records that passed, which is the length of the list.
    outcome.order.resize(starts.back());
    for (std::size_t at = 0; at < passes.size(); at++) {
        // Each placed record moves its key's start on by one, so the next record of that key lands
        // right behind it.
        if (passes[at])
            outcome.order[starts[key(records.data() + at * kRecSize)]++] = at;
    }
}

}  // namespace

// A listing is held either as decoded rows or as raw records with an order. When nothing passed
// the filter both are empty, and the answer is 0 either way.
std::size_t ListedRows(const ListOutcome& outcome) {
    return outcome.rows.empty() ? outcome.order.size() : outcome.rows.size();
}

// Here i must be below ListedRows. In the raw form order[i] is the record's index in the file,
// counted from 0.
FILCTR_REC ListedRecord(const ListOutcome& outcome, std::size_t i) {
    if (!outcome.rows.empty())
        return outcome.rows[i].rec;
    return DecodeRec(outcome.records.data() + outcome.order[i] * kRecSize);
}

ListOutcome List(const RunEnv& env, const ListRequest& request, const std::string& path) {
    ListOutcome outcome;
    Filter filter;
    if ((outcome.failure = MakeFilter(env, request.filter, filter)))
        return outcome;
    Scan db;
    if ((outcome.failure = OpenScan(env.sys, path, db)))
        return outcome;
    // A full list by count needs no decoded entries, only the raw records and one index for each
    // that passed. Any other key, or a limit, goes through entries below.
    if (!request.top && request.order.key == SortKey::Count) {
        ListByCount(filter, request.order.reverse, db.reader, db.size, outcome);
        outcome.failure = ScanFailure(path, db);
        return outcome;
    }

    // With a limit only the first N in order are ever held.
    std::optional<FirstInOrder> first;
    if (request.top)
        first.emplace(request.order, *request.top);
    FILCTR_REC rec;
    // The position counts refused records as well, so it is the record's place in the file,
    // starting at 1.
    for (std::size_t position = 1; db.reader.Next(rec); position++) {
        if (!Passes(filter, rec))
            continue;
        if (first)
            first->Take(MakeEntry(rec, position));
        else
            outcome.rows.push_back(MakeEntry(rec, position));
    }
    if ((outcome.failure = ScanFailure(path, db)))
        return outcome;
    if (first)
        outcome.rows = first->Finish();
    else
        SortEntries(outcome.rows, request.order);
    return outcome;
}

ShowOutcome Show(Env& sys, const ShowRequest& request, const std::string& path) {
    ShowOutcome outcome;
    Scan db;
    if ((outcome.failure = OpenScan(sys, path, db)))
        return outcome;

    struct Wanted {
        FileName name;
        std::optional<Entry> found;      // the first record of the name, as the counter finds it
        std::uint64_t equal_before = 0;  // records of the same count before it
    };
    std::vector<Wanted> wanted;
    // One entry for each argument, in the same order, so that an index into wanted also finds the
    // name as typed in request.names. A name asked for twice gives two rows.
    for (const std::string& arg : request.names)
        wanted.push_back({TypedName(arg), std::nullopt, 0});

    // The rank by count follows from how many records have each count: a
    // table of all 65536 counts keeps memory fixed whatever the file's size.
    std::vector<std::uint64_t> with_count(kCountValues);
    FILCTR_REC rec;
    for (std::size_t position = 1; db.reader.Next(rec); position++) {
        const std::size_t slot = CountSlot(rec.fil_cnt);
        for (Wanted& w : wanted) {
            if (!w.found && w.name == rec.fil_name) {
                w.found = MakeEntry(rec, position);
                // Read before this record is counted below, so it does not count itself.
                w.equal_before = with_count[slot];
            }
        }
        with_count[slot]++;
    }
    if ((outcome.failure = ScanFailure(path, db)))
        return outcome;

    for (std::size_t i = 0; i < wanted.size(); i++) {
        const Wanted& w = wanted[i];
        if (!w.found) {
            outcome.missing.push_back(request.names[i]);
            continue;
        }
        // The rank is one more than the records ahead: those of the same count earlier in the file
        // and those of a higher count. With counts 5, 9, 5 the third record gets 1 + 1 + 1 = 3.
        std::uint64_t rank = 1 + w.equal_before;
        for (std::size_t slot = CountSlot(w.found->rec.fil_cnt) + 1; slot < with_count.size();
             slot++)
            rank += with_count[slot];
        outcome.rows.push_back({*w.found, rank});
    }
    return outcome;
}

namespace {

// A null today leaves out the warnings. A file that was read but is no sound database is told in
// problems, with failure left empty.
CheckOutcome CheckOf(Env& sys, const std::string& path, const CivilDate* today) {
    CheckOutcome outcome;
    Loaded db;
    if ((outcome.failure = LoadDatabase(sys, path, db)))
        return outcome;
    if (db.short_file) {
        outcome.problems.push_back(*NotADatabase(db.size));
    } else if (db.not_database) {
        // Nothing else of such a file means anything.
        outcome.problems.push_back(*db.not_database);
    } else {
        outcome.problems = CheckDatabase(db.table, db.table.trailing());
        if (today)
            outcome.warnings = WarnDatabase(db.table, *today);
    }
    return outcome;
}

}  // namespace

CheckOutcome Check(Env& sys, const std::string& path) {
    return CheckOf(sys, path, nullptr);
}

CheckOutcome Check(const RunEnv& env, const std::string& path, const std::string& dir) {
    CheckOutcome outcome = CheckOf(env.sys, path, &env.today);
    if (outcome.failure)
        return outcome;
    std::vector<Snapshot> snaps;
    // Trouble with the history folder goes into its own field, so the findings about the database
    // still stand. The snapshots themselves are dropped; only the notes are kept.
    outcome.history = FindSnapshots(env.sys, path, dir, env.today, snaps, outcome.notes);
    return outcome;
}

TopOutcome Top(const RunEnv& env, const TopRequest& request, const std::string& path) {
    TopOutcome outcome;
    Filter filter;
    if ((outcome.failure = MakeFilter(env, request.filter, filter)))
        return outcome;
    Scan db;
    if ((outcome.failure = OpenScan(env.sys, path, db)))
        return outcome;
    // The identity of the file that was read, which WritePage needs to refuse a page path that
    // leads to the same file.
    outcome.db = db.id;
    outcome.page = TopPage(request, filter, db.reader, db.hed);
    outcome.failure = ScanFailure(path, db);
    return outcome;
}

namespace {

// The failure of a page path that the guard refused.
Failure PageRefused(const std::string& output, PageGuard guard) {
    switch (guard.verdict) {
    case PageGuard::Verdict::Database:
        return Failure{.what = Failure::What::PageIsDatabase, .path = output};
    case PageGuard::Verdict::KitFile:
        return Failure{.what = Failure::What::PageIsKitFile, .path = output, .other = std::move(guard.file)};
    case PageGuard::Verdict::Shaped:
        return Failure{.what = Failure::What::PageIsKitFile, .path = output};
    case PageGuard::Verdict::LongList:
        return Failure{.what = Failure::What::PageListTooLong, .path = output, .number = kMaxGuardedList,
                       .other = std::move(guard.file)};
    case PageGuard::Verdict::Free:
        break;
    }
    // Reached only for Free, which both callers rule out before they ask.
    return FileFailure(output, Status());
}

// The failure of a publishing that did not come to Published, in qxdb's
// terms; none for one that did.
std::optional<Failure> PublishFailure(PublishOutcome& published, const std::string& path, const std::string& output,
                                      std::optional<Failure>& unmade) {
    // The reason and the guard are moved out of published, so this can be asked once; unflushed is
    // left for PublishPage.
    switch (published.status) {
    case PublishStatus::Published:
        return std::nullopt;
    case PublishStatus::CannotOpen:
    case PublishStatus::ReadFailed:
    case PublishStatus::NotRegular:
        return FileFailure(path, std::move(published.why));
    case PublishStatus::ShortHeader:
        return Failure{.what = Failure::What::NotDatabase, .path = path, .number = published.db_size};
    case PublishStatus::NotDownloadDatabase:
        return Failure{.what = Failure::What::NotDownloadDatabase, .path = path};
    case PublishStatus::NothingNew:
        return Failure{.what = Failure::What::NothingNew, .path = path};
    case PublishStatus::PageIsDatabase:
        return PageRefused(output, std::move(published.guard));
    case PublishStatus::PageFailed:
        return FileFailure(output, std::move(published.why));
    case PublishStatus::MarkFailed:
        return Failure{.what = Failure::What::MarkFailed, .path = path, .why = std::move(published.why)};
    case PublishStatus::NotMade:
        // The maker's own failure, which PublishPage caught while the page was being made.
        return unmade;
    }
    return FileFailure(path, std::move(published.why));
}

}  // namespace

PageWritten WritePage(Env& sys, const std::string& output, const FileId& db, std::string_view page,
                      const char* gtpath, const std::string& dbpath) {
    PageFile file(sys);
    Status status = file.Open(output);
    if (!status.ok())
        return {FileFailure(output, std::move(status))};
    // The guard judges the file just opened and must come before Hold and Write, so that a refused
    // path is left unwritten.
    PageGuard guard = GuardPage(sys, file, dbpath, db, gtpath);
    if (guard.verdict != PageGuard::Verdict::Free)
        return {PageRefused(output, std::move(guard))};
    status = file.Hold();
    if (!status.ok())
        return {FileFailure(output, std::move(status))};
    Committed written = file.Write(page);
    if (!written.placed())
        return {FileFailure(output, std::move(written.why))};
    // The page is in place though its directory could not be flushed, so this is no failure; the
    // reason goes along beside it.
    if (written.unflushed())
        return {std::nullopt, std::move(written.why)};
    return {};
}

PageWritten PublishTop(const RunEnv& env, const TopRequest& request, const std::string& path,
                       const std::function<std::string(const Page&)>& render) {
    Filter filter;
    // The filter is made before the gate, so an unreadable exclusion file is reported even when
    // the database has nothing new.
    if (std::optional<Failure> failure = MakeFilter(env, request.filter, filter))
        return {failure};
    return PublishPage(env, path, request.output, [&](DbReader& reader, const FILCTR_HED& hed, std::string& page) {
        page = render(TopPage(request, filter, reader, hed));
        return std::optional<Failure>();
    });
}

PageWritten PublishPage(const RunEnv& env, const std::string& path, const std::string& output,
                        const TopPageMaker& make) {
    // A file that is no database is never published, as the held file's
    // header tells; which pages may not be written the gate's guard decides
    // (see GuardPage).
    std::optional<Failure> unmade;
    PublishOutcome published =
        PublishMade(
            env.sys, path, output,
            [&](DbReader& reader, const FILCTR_HED& hed, std::string& page) {
                // The publisher only learns that the maker failed; the reason stays in unmade. A
                // read error of the database goes before it, as PublishMade asks the reader first.
                unmade = make(reader, hed, page);
                return !unmade;
            },
            env.gtpath, Publishable::Databases);
    return {PublishFailure(published, path, output, unmade), std::move(published.unflushed)};
}

}  // namespace qx
