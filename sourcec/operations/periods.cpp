#include "periods.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "dates.h"
#include "dbdiff.h"
#include "dbrules.h"
#include "dbsource.h"
#include "dbtable.h"
#include "journal.h"
#include "ranking.h"
#include "selection.h"
#include "toptable.h"

namespace qx {

namespace {

FileName NameOf(const char* rec) {
    FileName name;
    std::memcpy(name.data(), rec, kNameSize);
    return name;
}

// The table of the most downloads within a period, filled as the records of
// the database are paired with those of the period's snapshot, what the
// edits between them moved taken out.
class PeriodTable : public PairVisitor {
public:
    PeriodTable(std::size_t size, const Filter& filter, const Moves& moves)
        : top(size), filter_(filter), moves_(moves) {}

    void Start(const FILCTR_HED& older, const FILCTR_HED& newer) override {
        top = TopList(top.size());
        then = older;
        now = newer;
        downloads = CountedSince(then.num_fildls + moves_.downloads(), now.num_fildls);
        cdroms = CountedSince(then.num_cdroms + moves_.cdroms(), now.num_cdroms);
    }
    void Pair(const char* rec, const char* before) override {
        // No file was downloaded more often than all of them together.
        const std::int64_t got = std::min({FileDownloads(moves_, rec, before), std::int64_t{kMaxCount}, downloads});
        // Only what was downloaded within the period is ranked; a record is
        // decoded only when it would enter the table.
        const auto cnt = static_cast<std::int16_t>(got);
        if (got <= 0 || !top.WouldEnter(cnt))
            return;
        FILCTR_REC within = DecodeRec(rec);
        within.fil_cnt = cnt;
        if (Passes(filter_, within))
            top.Add(within);
    }
    void Gone(const char*) override {}

    TopList top;
    FILCTR_HED then{}, now{};
    std::int64_t downloads = 0, cdroms = 0;

private:
    const Filter& filter_;
    const Moves& moves_;
};

// What the pages of one request are made from: the snapshots and the
// journal that tells the edits between them.
struct Past {
    std::vector<Snapshot> snaps;
    Versions versions;
};

std::optional<Failure> ReadHistory(const RunEnv& env, const std::string& path, const std::string& dir, Past& history,
                                   FolderNotes& notes) {
    if (std::optional<Failure> failure = FindSnapshots(env.sys, path, dir, env.today, history.snaps, notes))
        return failure;
    return ReadVersions(env.sys, path, dir, history.versions);
}

// The page of request for the database as it was on `today`: the snapshot
// now (nullptr: the database itself) at now_path, open in reader after its
// header hed.
std::optional<Failure> MakePage(const RunEnv& env, const TopRequest& request, const Past& history,
                                const std::string& path, const CivilDate& today, const Snapshot* now,
                                const std::string& now_path, DbReader& reader, const FILCTR_HED& hed, Page& page) {
    const RunEnv then{env.sys, env.gtpath, today, env.out};
    Filter filter;
    if (std::optional<Failure> failure = MakeFilter(then, request.filter, filter))
        return failure;
    if (!request.period) {
        TopList top(request.top);
        ScanTopList(reader, top, [&](const FILCTR_REC& rec) { return Passes(filter, rec); });
        if (reader.failed())
            return FileFailure(now_path, reader.status());
        page = BuildPage(top, hed, request.board);
        return std::nullopt;
    }
    const long first = PeriodFirstDay(*request.period, today);
    const Snapshot* base = PeriodBase(history.snaps, first);
    if (base == nullptr)
        return NoSnapshot(path, request.dir);
    Moves moves = history.versions.Between(*base, now);
    if (std::optional<Failure> failure = moves.ReadOlder(env.sys, base->path))
        return failure;
    PeriodTable table(request.top, filter, moves);
    if (std::optional<Failure> failure = PairVersions(env.sys, base->path, now_path, reader, hed, table))
        return failure;
    page = BuildPage(table.top, table.now, request.board);
    // The day after the snapshot, within the calendar.
    const long after = std::min(base->number + 1, DayNumber(kLastDatingDay));
    page.period = PagePeriod{*request.period, DateOfDay(first), DateOfDay(after), base->number >= first,
                             table.downloads, table.cdroms};
    return std::nullopt;
}

// Gives each row of page its move against the page before (none: every
// row is new). Rows are matched by name through a table of the earlier
// page's files; a name listed twice is matched with its first row there.
void MarkMoves(Page& page, const Page* before) {
    page.movement = true;
    DbTable earlier;
    earlier.Create(FILCTR_HED{});
    std::vector<std::size_t> rank_of;  // by the earlier table's record
    if (before != nullptr) {
        for (const PageRow& row : before->rows) {
            if (!earlier.FindOrAdd({row.name, row.count, row.date}).found)
                rank_of.push_back(row.rank);
        }
    }
    for (PageRow& row : page.rows) {
        const std::size_t at = earlier.Find(row.name);
        Move move;
        if (at != DbTable::kNone) {
            move.before = rank_of[at];
            move.kind = move.before > row.rank ? Move::Kind::Up
                        : move.before < row.rank ? Move::Kind::Down
                                                 : Move::Kind::Same;
            move.places = move.before > row.rank ? move.before - row.rank : row.rank - move.before;
        }
        row.move = move;
    }
}

// Adds the movement to the page of request made today, from the same page
// made at the newest snapshot before today, its names as the edits since
// renamed them (a name an edit removed is no more).
std::optional<Failure> AddMovement(const RunEnv& env, const TopRequest& request, const Past& history,
                                   const std::string& path, Page& page) {
    const Snapshot* prev = NewestOnOrBefore(history.snaps, DayNumber(env.today) - 1);
    if (prev == nullptr) {
        MarkMoves(page, nullptr);
        return std::nullopt;
    }
    Scan db;
    if (std::optional<Failure> failure = OpenScan(env.sys, prev->path, db))
        return failure;
    Page before;
    if (std::optional<Failure> failure =
            MakePage(env, request, history, path, prev->day, prev, prev->path, db.reader, db.hed, before))
        return failure;
    const Moves since = history.versions.Between(*prev, nullptr);
    std::vector<PageRow> named;
    for (PageRow& row : before.rows) {
        if (const std::optional<FileName> now = since.After(row.name)) {
            row.name = *now;
            named.push_back(row);
        }
    }
    before.rows = std::move(named);
    MarkMoves(page, &before);
    return std::nullopt;
}

// The page of request today, with its movement when asked, from the
// database open in reader.
std::optional<Failure> PageToday(const RunEnv& env, const TopRequest& request, const Past& history,
                                 const std::string& path, DbReader& reader, const FILCTR_HED& hed, Page& page) {
    if (std::optional<Failure> failure =
            MakePage(env, request, history, path, env.today, nullptr, path, reader, hed, page))
        return failure;
    if (request.movement)
        return AddMovement(env, request, history, path, page);
    return std::nullopt;
}

bool NameBefore(const FileName& a, const FileName& b) {
    return std::memcmp(a.data(), b.data(), kNameSize) < 0;
}

// The figures of report's trends for one span between two snapshots, filled
// as the records of the two are paired: each record of the newer snapshot
// whose name today's name of a trend carries (see Moves::Origins) adds its
// downloads to that trend's figure.
class TrendTable : public PairVisitor {
public:
    TrendTable(std::vector<FileTrend>& trends, std::map<FileName, std::size_t> carried, const Moves& moves)
        : trends_(trends), carried_(std::move(carried)), moves_(moves) {}

    void Start(const FILCTR_HED&, const FILCTR_HED&) override {
        seen_.clear();
        for (FileTrend& trend : trends_)
            trend.downloads.back() = 0;
    }
    void Pair(const char* rec, const char* before) override {
        const FileName name = NameOf(rec);
        const auto it = carried_.find(name);
        // The first record of a name is the file, as everywhere.
        if (it == carried_.end() || !seen_.insert(name).second)
            return;
        trends_[it->second].downloads.back() += FileDownloads(moves_, rec, before);
    }
    void Gone(const char*) override {}

private:
    std::vector<FileTrend>& trends_;
    const std::map<FileName, std::size_t> carried_;  // a name of the newer snapshot: the trend it goes into
    const Moves& moves_;
    std::set<FileName> seen_;
};

// The trends of every file on report's pages, one figure for each span
// between two consecutive snapshots of history. A name of today carries in
// each span the names its file had then.
std::optional<Failure> AddTrends(Env& sys, const Past& history, ReportData& report) {
    std::vector<FileName> names;
    for (const Page* page : {&report.all_time, &report.last7, &report.last30}) {
        for (const PageRow& row : page->rows)
            names.push_back(row.name);
    }
    std::sort(names.begin(), names.end(), NameBefore);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const FileName& name : names)
        report.trends.push_back({name, {}});
    const std::vector<Snapshot>& snaps = history.snaps;
    for (std::size_t i = 1; i < snaps.size() && !names.empty(); i++) {
        const Moves since = history.versions.Between(snaps[i], nullptr);
        std::map<FileName, std::size_t> carried;
        for (std::size_t t = 0; t < report.trends.size(); t++) {
            for (const FileName& then : since.Origins(report.trends[t].name))
                carried.emplace(then, t);
        }
        Moves moves = history.versions.Between(snaps[i - 1], &snaps[i]);
        if (std::optional<Failure> failure = moves.ReadOlder(sys, snaps[i - 1].path))
            return failure;
        for (FileTrend& trend : report.trends)
            trend.downloads.push_back(0);
        TrendTable table(report.trends, std::move(carried), moves);
        if (std::optional<Failure> failure = PairVersions(sys, snaps[i - 1].path, snaps[i].path, table))
            return failure;
    }
    return std::nullopt;
}

}  // namespace

long PeriodFirstDay(const PeriodSpec& period, const CivilDate& today) {
    const long day = DayNumber(today);
    switch (period.kind) {
    case PeriodSpec::Kind::Days:
        return std::max<long>(0, day - static_cast<long>(period.days - 1));
    case PeriodSpec::Kind::Week:
        return WeekStart(day);
    case PeriodSpec::Kind::Month:
        return DayNumber({today.year, today.month, 1});
    case PeriodSpec::Kind::Since:
        break;
    }
    return DayNumber(period.since);
}

const Snapshot* PeriodBase(const std::vector<Snapshot>& snaps, long first_day) {
    if (const Snapshot* base = NewestOnOrBefore(snaps, first_day - 1))
        return base;
    return snaps.empty() ? nullptr : &snaps.front();
}

TopOutcome TopOverTime(const RunEnv& env, const TopRequest& request, const std::string& path) {
    TopOutcome outcome;
    Past history;
    if ((outcome.failure = ReadHistory(env, path, request.dir, history, outcome.notes)))
        return outcome;
    Scan db;
    if ((outcome.failure = OpenScan(env.sys, path, db)))
        return outcome;
    outcome.db = db.id;
    outcome.failure = PageToday(env, request, history, path, db.reader, db.hed, outcome.page);
    return outcome;
}

PageWritten PublishTopOverTime(const RunEnv& env, const TopRequest& request, const std::string& path,
                               const std::function<std::string(const Page&)>& render, FolderNotes& notes) {
    Past history;
    if (std::optional<Failure> failure = ReadHistory(env, path, request.dir, history, notes))
        return {failure};
    return PublishPage(env, path, request.output,
                       [&](DbReader& reader, const FILCTR_HED& hed, std::string& text) -> std::optional<Failure> {
                           Page page;
                           if (std::optional<Failure> failure =
                                   PageToday(env, request, history, path, reader, hed, page))
                               return failure;
                           text = render(page);
                           return std::nullopt;
                       });
}

ReportOutcome MakeReport(const RunEnv& env, const ReportRequest& request, const std::string& path) {
    ReportOutcome outcome;
    ReportData& report = outcome.report;
    report.board = request.board;
    report.today = env.today;
    Past history;
    if ((outcome.failure = ReadHistory(env, path, request.dir, history, outcome.notes)))
        return outcome;
    const struct {
        Page* page;
        std::optional<PeriodSpec> period;
    } pages[] = {
        {&report.all_time, std::nullopt},
        {&report.last7, PeriodSpec{PeriodSpec::Kind::Days, 7, {}}},
        {&report.last30, PeriodSpec{PeriodSpec::Kind::Days, 30, {}}},
    };
    for (const auto& one : pages) {
        TopRequest top;
        top.top = request.top;
        top.board = request.board;
        top.period = one.period;
        top.movement = true;
        top.dir = request.dir;
        Scan db;
        if ((outcome.failure = OpenScan(env.sys, path, db)))
            return outcome;
        outcome.db = db.id;
        if ((outcome.failure = PageToday(env, top, history, path, db.reader, db.hed, *one.page)))
            return outcome;
    }
    if ((outcome.failure = HistoryRows(env.sys, history.snaps, history.versions, report.history)))
        return outcome;
    outcome.failure = AddTrends(env.sys, history, report);
    return outcome;
}

const FileTrend* FindTrend(const ReportData& report, const FileName& name) {
    const auto it = std::lower_bound(report.trends.begin(), report.trends.end(), name,
                                     [](const FileTrend& t, const FileName& n) { return NameBefore(t.name, n); });
    return it != report.trends.end() && it->name == name ? &*it : nullptr;
}

}  // namespace qx
