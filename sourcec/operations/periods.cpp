#include "periods.h"

#include <algorithm>
#include <cstring>

#include "dates.h"
#include "dbdiff.h"
#include "dbrules.h"
#include "dbsource.h"
#include "dbtable.h"
#include "ranking.h"
#include "selection.h"
#include "toptable.h"

namespace qx {

namespace {

// The table of the most downloads within a period, filled as the records of
// the database are paired with those of the period's snapshot.
class PeriodTable : public PairVisitor {
public:
    PeriodTable(std::size_t size, const Filter& filter) : top(size), filter_(filter) {}

    void Start(const FILCTR_HED& older, const FILCTR_HED& newer) override {
        top = TopList(top.size());
        then = older;
        now = newer;
    }
    void Pair(const char* rec, const char* before) override {
        const std::int64_t got = std::min<std::int64_t>(FileDownloads(rec, before), kMaxCount);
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

private:
    const Filter& filter_;
};

// The page of request for the database as it was on `today`: the file at
// now_path, open in reader after its header hed.
std::optional<Failure> MakePage(const RunEnv& env, const TopRequest& request, const std::vector<Snapshot>& snaps,
                                const std::string& path, const CivilDate& today, const std::string& now_path,
                                DbReader& reader, const FILCTR_HED& hed, Page& page) {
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
    const Snapshot* base = PeriodBase(snaps, first);
    if (base == nullptr)
        return NoSnapshot(path, request.dir);
    PeriodTable table(request.top, filter);
    if (std::optional<Failure> failure = PairVersions(env.sys, base->path, now_path, reader, hed, table))
        return failure;
    page = BuildPage(table.top, table.now, request.board);
    // The day after the snapshot, within the calendar.
    const long after = std::min(base->number + 1, DayNumber(kLastDatingDay));
    page.period = PagePeriod{*request.period,
                             DateOfDay(first),
                             DateOfDay(after),
                             base->number >= first,
                             DownloadsSince(table.then.num_fildls, table.now.num_fildls),
                             DownloadsSince(table.then.num_cdroms, table.now.num_cdroms)};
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

bool NameBefore(const FileName& a, const FileName& b) {
    return std::memcmp(a.data(), b.data(), kNameSize) < 0;
}

// The trends of report's files, one figure for each pair of consecutive
// snapshots, filled as the records of a pair are paired.
class TrendTable : public PairVisitor {
public:
    TrendTable(std::vector<FileTrend>& trends, std::size_t at) : trends_(trends), at_(at), seen_(trends.size()) {}

    void Start(const FILCTR_HED&, const FILCTR_HED&) override {
        std::fill(seen_.begin(), seen_.end(), false);
        for (FileTrend& trend : trends_)
            trend.downloads[at_] = 0;
    }
    void Pair(const char* rec, const char* before) override {
        FileName name;
        std::memcpy(name.data(), rec, kNameSize);
        const auto it = std::lower_bound(trends_.begin(), trends_.end(), name,
                                         [](const FileTrend& t, const FileName& n) { return NameBefore(t.name, n); });
        // The first record of a name is the file, as everywhere.
        if (it == trends_.end() || it->name != name || seen_[it - trends_.begin()])
            return;
        seen_[it - trends_.begin()] = true;
        it->downloads[at_] = FileDownloads(rec, before);
    }
    void Gone(const char*) override {}

private:
    std::vector<FileTrend>& trends_;
    std::size_t at_;
    std::vector<bool> seen_;
};

// The trends of every file on report's pages, over the snapshots of its
// history.
std::optional<Failure> AddTrends(Env& sys, ReportData& report) {
    std::vector<FileName> names;
    for (const Page* page : {&report.all_time, &report.last7, &report.last30}) {
        for (const PageRow& row : page->rows)
            names.push_back(row.name);
    }
    std::sort(names.begin(), names.end(), NameBefore);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const std::size_t pairs = report.history.empty() ? 0 : report.history.size() - 1;
    for (const FileName& name : names)
        report.trends.push_back({name, std::vector<std::int64_t>(pairs, 0)});
    for (std::size_t i = 0; i < pairs; i++) {
        TrendTable table(report.trends, i);
        if (std::optional<Failure> failure =
                PairVersions(sys, report.history[i].snap.path, report.history[i + 1].snap.path, table))
            return failure;
    }
    return std::nullopt;
}

// Adds the movement to the page of request made today, from the same page
// made at the newest snapshot before today.
std::optional<Failure> AddMovement(const RunEnv& env, const TopRequest& request, const std::vector<Snapshot>& snaps,
                                   const std::string& path, Page& page) {
    const Snapshot* prev = NewestOnOrBefore(snaps, DayNumber(env.today) - 1);
    if (prev == nullptr) {
        MarkMoves(page, nullptr);
        return std::nullopt;
    }
    Scan db;
    if (std::optional<Failure> failure = OpenScan(env.sys, prev->path, db))
        return failure;
    Page before;
    if (std::optional<Failure> failure =
            MakePage(env, request, snaps, path, prev->day, prev->path, db.reader, db.hed, before))
        return failure;
    MarkMoves(page, &before);
    return std::nullopt;
}

// The page of request today, with its movement when asked, from the
// database open in reader.
std::optional<Failure> PageToday(const RunEnv& env, const TopRequest& request, const std::vector<Snapshot>& snaps,
                                 const std::string& path, DbReader& reader, const FILCTR_HED& hed, Page& page) {
    if (std::optional<Failure> failure = MakePage(env, request, snaps, path, env.today, path, reader, hed, page))
        return failure;
    if (request.movement)
        return AddMovement(env, request, snaps, path, page);
    return std::nullopt;
}

}  // namespace

std::int64_t FileDownloads(const char* newer, const char* older) {
    return DownloadsSince(older ? DecodeRecCount(older) : 0, DecodeRecCount(newer));
}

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
    std::vector<Snapshot> snaps;
    if ((outcome.failure = FindSnapshots(env.sys, path, request.dir, snaps, outcome.passed_over)))
        return outcome;
    Scan db;
    if ((outcome.failure = OpenScan(env.sys, path, db)))
        return outcome;
    outcome.db = db.id;
    outcome.failure = PageToday(env, request, snaps, path, db.reader, db.hed, outcome.page);
    return outcome;
}

PageWritten PublishTopOverTime(const RunEnv& env, const TopRequest& request, const std::string& path,
                               const std::function<std::string(const Page&)>& render,
                               std::vector<std::string>& passed_over) {
    std::vector<Snapshot> snaps;
    if (std::optional<Failure> failure = FindSnapshots(env.sys, path, request.dir, snaps, passed_over))
        return {failure};
    return PublishPage(env, path, request.output,
                       [&](DbReader& reader, const FILCTR_HED& hed, std::string& text) -> std::optional<Failure> {
                           Page page;
                           if (std::optional<Failure> failure =
                                   PageToday(env, request, snaps, path, reader, hed, page))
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
    std::vector<Snapshot> snaps;
    if ((outcome.failure = FindSnapshots(env.sys, path, request.dir, snaps, outcome.passed_over)))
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
        if ((outcome.failure = PageToday(env, top, snaps, path, db.reader, db.hed, *one.page)))
            return outcome;
    }
    HistoryOutcome history = History(env.sys, request.dir, path);
    if ((outcome.failure = history.failure))
        return outcome;
    report.history = std::move(history.rows);
    outcome.failure = AddTrends(env.sys, report);
    return outcome;
}

const FileTrend* FindTrend(const ReportData& report, const FileName& name) {
    const auto it = std::lower_bound(report.trends.begin(), report.trends.end(), name,
                                     [](const FileTrend& t, const FileName& n) { return NameBefore(t.name, n); });
    return it != report.trends.end() && it->name == name ? &*it : nullptr;
}

}  // namespace qx
