/*
 * Answers from a download database: its header's figures, a sorted list, named files with their
 * rank, a check for problems and the top page. A command opens the file, takes the records in one
 * pass and then calls ReadToTheEnd, since the reader's Next stops on a failed read just as at the
 * end. Results wait for that call, except in RunCheck, which writes problems as it finds them. To
 * publish, RunTop hands over to Publish, which calls back for the page. Status 2 means the command
 * was not carried through, 1 a name not found or a file with problems.
 */
#include "reporting.h"

#include <optional>
#include <vector>

#include "bulletin.h"
#include "dates.h"
#include "complain.h"
#include "dbcheck.h"
#include "dbsource.h"
#include "pages.h"
#include "publishing.h"
#include "ranking.h"
#include "selection.h"
#include "tables.h"
#include "toptable.h"

namespace qx {

namespace {

// Whole records after the header.
std::uint64_t Records(std::uint64_t size) {
    // The sizes are unsigned, so a file shorter than the header must be caught before the
    // subtraction wraps. The division drops a record cut short at the end.
    return size < kHedSize ? 0 : (size - kHedSize) / kRecSize;
}

// The bytes past the last of `records` whole records in a file of `size`
// bytes; 0 should the file have grown while it was read.
std::uint64_t Trailing(std::uint64_t size, std::uint64_t records) {
    const std::uint64_t whole = kHedSize + kRecSize * records;
    // Compared before subtracting, as the difference is unsigned and would wrap to a huge number
    // for a file that grew.
    return size > whole ? size - whole : 0;
}

// The rank here is the row's place in the printed list, whatever the order asked for; RunShow
// works out its own rank by count.
std::vector<Cell> FileRow(std::size_t rank, const FILCTR_REC& rec) {
    return {NumberCell(static_cast<std::int64_t>(rank)), TextCell(ShownName(rec.fil_name)),
            NumberCell(rec.fil_cnt), TextCell(ShownDate(rec.fil_lastdate))};
}

// Record 0 stands for the header, which has neither a record number nor a name, so those two cells
// are null.
std::vector<Cell> ProblemRow(const Problem& problem) {
    const bool header = problem.record == 0;
    return {TextCell(header ? "header" : "record"),
            header ? NullCell() : NumberCell(static_cast<std::int64_t>(problem.record)),
            header ? NullCell() : TextCell(ShownName(problem.name)), TextCell(problem.code),
            TextCell(problem.detail)};
}

// Whether the page would be written over the database itself.
bool NamesDatabase(const DbRunEnv& env, const std::string& output, File& db) {
    // Compares the files' identities, not their paths, so another spelling of the database's path
    // is caught too. An output that cannot be looked up, such as one not made yet, counts as a
    // different file.
    FileInfo dbinfo, outinfo;
    return env.sys.Stat(output, outinfo).ok() && db.Identify(dbinfo).ok() && outinfo.id == dbinfo.id;
}

// top's table from the records the reader has left, through the filter.
std::string TopPage(const DbArgs& args, const Filter& filter, DbReader& reader, const FILCTR_HED& hed) {
    // The reader must stand just past the header. A read that fails midway still yields a page
    // here, so the caller has to check the reader before using it.
    TopTen top(args.top.value_or(kTopSize));
    ScanTopTen(reader, top, [&](const FILCTR_REC& rec) { return Passes(filter, rec); });
    return RenderPage(args.format, BuildPage(top, hed, args.board));
}

int RunPublish(const DbRunEnv& env, const DbArgs& args, const Filter& filter, const std::string& path) {
    const PublishOutcome published =
        Publish(env.sys, path, args.output, [&](DbReader& reader, const FILCTR_HED& hed) {
            return TopPage(args, filter, reader, hed);
        });
    switch (published.status) {
    case PublishStatus::Published:
        return 0;
    case PublishStatus::CannotOpen:
    case PublishStatus::ReadFailed:
    case PublishStatus::NotRegular:
        SayFailed(env, path, published.why);
        break;
    case PublishStatus::ShortHeader:
        SayNotDatabase(env, path, published.db_size);
        break;
    // Nothing was written in this case, and it ends in status 2 like the failures.
    case PublishStatus::NothingNew:
        Complain(env.err) << "no new downloads, bulletin does not need updating\n";
        break;
    case PublishStatus::PageIsDatabase:
        Complain(env.err) << args.output << ": is the database itself\n";
        break;
    case PublishStatus::PageFailed:
        SayFailed(env, args.output, published.why);
        break;
    // The page is already in place here, yet the status is 2, because the database does not carry
    // the mark.
    case PublishStatus::MarkFailed:
        Complain(env.err) << path << ": cannot mark as published (the page is written): "
                          << FailureReason(published.why) << "\n";
        break;
    }
    return 2;
}

}  // namespace

// On false the filter may be partly filled and must not be used.
bool MakeFilter(const DbRunEnv& env, const DbArgs& args, Filter& filter) {
    filter.min_count = args.min_count;
    if (args.since)
        filter.since = DayNumber(*args.since);
    if (args.days) {
        // --days 1 is today alone.
        const long from = DayNumber(env.today) - (*args.days - 1);
        // With --days 7 the first day is today minus 6. When --since is given as well, the later
        // of the two days holds, so that neither limit is loosened.
        filter.since = filter.since ? std::max(*filter.since, from) : from;
    }
    for (const std::string& file : args.exclude) {
        std::string text;
        if (!ReadWholeFile(env, file, text))
            return false;
        for (std::string& pattern : ParsePatterns(text))
            filter.exclude.push_back(std::move(pattern));
    }
    return true;
}

int RunInfo(const DbRunEnv& env, const DbArgs& args, const std::string& path) {
    ReadDb db;
    if (!OpenWithHeader(env, path, db))
        return 2;
    InfoValues info;
    FILCTR_REC rec;
    while (db.reader.Next(rec)) {
        info.records++;
        // The sum comes from the records and the downloads below from the header; the two are
        // shown side by side and need not agree.
        info.sum_of_counts += rec.fil_cnt;
    }
    if (!ReadToTheEnd(env, path, db))
        return 2;
    info.path = path;
    info.start_date = ShownDate(db.hed.start_date);
    info.last_date = ShownDate(db.hed.last_date);
    info.downloads = db.hed.num_fildls;
    info.cdrom = db.hed.num_cdroms;
    info.update = db.hed.update;
    // Uses the number of records really read, not one worked out from the size.
    info.trailing_bytes = Trailing(db.size, info.records);
    WriteInfo(env.out, args.format, info);
    return 0;
}

int RunList(const DbRunEnv& env, const DbArgs& args, const std::string& path) {
    Filter filter;
    // The filter comes first, so an unreadable exclusion file ends the command before the database
    // is opened.
    if (!MakeFilter(env, args, filter))
        return 2;
    ReadDb db;
    if (!OpenWithHeader(env, path, db))
        return 2;

    // With --top only the first N in order are ever held.
    std::vector<Entry> entries;
    std::optional<FirstInOrder> first;
    if (args.top)
        first.emplace(args.order, *args.top);
    FILCTR_REC rec;
    // The position moves on in the loop's own step, so records the filter drops still count and an
    // entry keeps its true place in the file.
    for (std::size_t position = 1; db.reader.Next(rec); position++) {
        if (!Passes(filter, rec))
            continue;
        if (first)
            first->Take(MakeEntry(rec, position));
        else
            entries.push_back(MakeEntry(rec, position));
    }
    if (!ReadToTheEnd(env, path, db))
        return 2;
    // Either way entries ends up sorted by args.order; the writer needs their number before the
    // first row.
    if (first)
        entries = first->Finish();
    else
        SortEntries(entries, args.order);

    RowWriter rows(env.out, args.format, Shape::Files, entries.size());
    for (std::size_t i = 0; i < entries.size(); i++)
        rows.Row(FileRow(i + 1, entries[i].rec));
    rows.Finish();
    return 0;
}

// Finds the names and their ranks in a single pass. A rank is 1, plus the records with a higher
// count, plus those of the same count earlier in the file. With counts 5, 9, 5 the third record
// has rank 1 + 1 + 1 = 3.
int RunShow(const DbRunEnv& env, const DbArgs& args, const std::string& path) {
    ReadDb db;
    if (!OpenWithHeader(env, path, db))
        return 2;

    struct Wanted {
        FileName name;
        std::optional<Entry> found;  // the first record of the name, as the counter finds it
        std::uint64_t equal_before = 0;  // records of the same count before it
    };
    // Kept in the order of the operands, one entry for each, so that index i serves both lists
    // below; a name typed twice gets two rows.
    std::vector<Wanted> wanted;
    for (const std::string& arg : args.operands)
        wanted.push_back({TypedName(arg), std::nullopt, 0});

    // The rank by count follows from how many records have each count: a
    // table of all 65536 counts keeps memory fixed whatever the file's size.
    std::vector<std::uint64_t> with_count(65536);
    FILCTR_REC rec;
    for (std::size_t position = 1; db.reader.Next(rec); position++) {
        // Shifts the signed 16-bit count to an index: -32768 goes to slot 0, 0 to 32768 and 32767
        // to 65535.
        const std::size_t slot = static_cast<std::size_t>(rec.fil_cnt + 32768);
        for (Wanted& w : wanted) {
            if (!w.found && w.name == rec.fil_name) {
                w.found = MakeEntry(rec, position);
                // Taken before this record is added to its slot below, or it would count itself as
                // an equal before it.
                w.equal_before = with_count[slot];
            }
        }
        with_count[slot]++;
    }
    if (!ReadToTheEnd(env, path, db))
        return 2;

    int status = 0;
    std::size_t shown = 0;
    for (const Wanted& w : wanted)
        shown += w.found ? 1 : 0;
    RowWriter rows(env.out, args.format, Shape::Show, shown);
    for (std::size_t i = 0; i < wanted.size(); i++) {
        const Wanted& w = wanted[i];
        // A missing name does not stop the others: their rows are still written, and the status
        // becomes 1.
        if (!w.found) {
            Complain(env.err) << args.operands[i] << ": not in " << path << "\n";
            status = 1;
            continue;
        }
        std::uint64_t rank = 1 + w.equal_before;
        // Starts one slot above the file's own count; for 32767 that is past the table's end and
        // nothing is added.
        for (std::size_t slot = static_cast<std::size_t>(w.found->rec.fil_cnt + 32768) + 1; slot < with_count.size(); slot++)
            rank += with_count[slot];
        rows.Row({TextCell(ShownName(w.found->rec.fil_name)), NumberCell(w.found->rec.fil_cnt),
                  TextCell(ShownDate(w.found->rec.fil_lastdate)),
                  NumberCell(static_cast<std::int64_t>(rank)),
                  NumberCell(static_cast<std::int64_t>(w.found->position))});
    }
    rows.Finish();
    return status;
}

int RunCheck(const DbRunEnv& env, const DbArgs& args, const std::string& path) {
    ReadDb db;
    // Opens without asking for a header, so that a file too short for one is reported as a
    // problem, not refused.
    if (!OpenDatabase(env, path, db))
        return 2;
    // Left empty for plain text, where each problem becomes a line of its own. The other formats
    // get a row count of 0, as the number of problems is not known yet.
    std::optional<RowWriter> rows;
    if (args.format != Format::Text)
        rows.emplace(env.out, args.format, Shape::Problems, 0);
    auto say = [&](const Problem& problem) {
        if (rows)
            rows->Row(ProblemRow(problem));
        else
            WriteProblemLine(env.out, path, ProblemRow(problem));
    };

    Checker checker(say, Records(db.size));
    const bool whole = db.reader.ReadHeader(db.hed);
    // A header can be missing because the file is short or because reading failed; only the first
    // is a problem of the database, the second is left to ReadToTheEnd.
    if (!whole && !db.reader.failed())
        say(ShortFile(db.size));
    if (whole) {
        checker.Header(db.hed);
        FILCTR_REC rec;
        std::uint64_t records = 0;
        for (; db.reader.Next(rec); records++)
            checker.Record(rec);
        // After a failed read the closing checks are skipped, since they would judge the file by
        // only part of its records.
        if (!db.reader.failed())
            checker.End(Trailing(db.size, records));
    }
    if (!ReadToTheEnd(env, path, db))
        return 2;
    // The short-file problem goes straight to say and not through the checker's count, so whole
    // has to be tested too.
    const bool clean = whole && checker.problems() == 0;
    if (rows)
        rows->Finish();
    else if (clean)
        env.out << path << ": no problems found\n";
    return clean ? 0 : 1;
}

int RunTop(const DbRunEnv& env, const DbArgs& args, const std::string& path) {
    Filter filter;
    if (!MakeFilter(env, args, filter))
        return 2;
    // Branches off before the database is opened here, because Publish is given the path and opens
    // it itself.
    if (args.publish)
        return RunPublish(env, args, filter, path);

    ReadDb db;
    if (!OpenWithHeader(env, path, db))
        return 2;
    // The page is held in memory until the read is known to be complete, so a failed read leaves
    // an existing output file as it was.
    const std::string page = TopPage(args, filter, db.reader, db.hed);
    if (!ReadToTheEnd(env, path, db))
        return 2;
    if (args.output.empty()) {
        env.out << page;
        return 0;
    }
    if (NamesDatabase(env, args.output, db.file)) {
        Complain(env.err) << args.output << ": is the database itself\n";
        return 2;
    }
    const Status status = WriteBull(env.sys, args.output, page);
    if (!status.ok()) {
        SayFailed(env, args.output, status);
        return 2;
    }
    return 0;
}

}  // namespace qx
