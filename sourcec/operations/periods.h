// What is popular now: top over a period (the downloads since a snapshot,
// not the counts of all time), the movement of each file's rank since the
// newest snapshot before today, and the report page's tables and its count
// of downloads per day. The counts of a period come from pairing the
// database with one of its snapshots (dbdiff.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "civildate.h"
#include "failure.h"
#include "history.h"
#include "pagerows.h"
#include "reporting.h"
#include "requests.h"
#include "runenv.h"

namespace qx {

// The downloads of one file between two versions of its database, from its
// record in the newer and its record in the older (nullptr when the older
// has none): the newer count less the older (0 without one), the newer
// count when it went down (see DownloadsSince). Every figure of a file over
// time, a period's, a move's page's, a trend's, is made of it.
std::int64_t FileDownloads(const char* newer, const char* older);

// The first day of a period that ends today: Nd today and the N - 1 days
// before it, week its Monday, month its first, since its day.
long PeriodFirstDay(const PeriodSpec& period, const CivilDate& today);
// The snapshot a period counts from: the newest one taken before its first
// day, else (none is that old) the oldest; nullptr when there is none.
const Snapshot* PeriodBase(const std::vector<Snapshot>& snaps, long first_day);

// The page of top with --period or --movement (see Top). A period counts
// each record's downloads since the period's snapshot: its count less the
// count of its record there (see PairVersions), 0 where it has none, its
// count when it went down; only records downloaded within the period are
// ranked, and the filter takes their downloads as their count. Movement
// compares each row's rank with the rank of its name on the page the same
// request gives at the newest snapshot before today, as if run that day.
TopOutcome TopOverTime(const RunEnv& env, const TopRequest& request, const std::string& path);
// The same under the bulletin maker's gate (see PublishTop); passed_over as
// FindSnapshots leaves it.
PageWritten PublishTopOverTime(const RunEnv& env, const TopRequest& request, const std::string& path,
                               const std::function<std::string(const Page&)>& render,
                               std::vector<std::string>& passed_over);

// A file of the report's pages over the snapshots: its downloads between
// each snapshot and the one before it, a figure for each row of the
// report's history but the first, in its order.
struct FileTrend {
    FileName name;
    std::vector<std::int64_t> downloads;
};

// qxdb report: the pages of the most downloaded files of all time, of the
// last 7 and the last 30 days, each with movement, the history of the
// downloads per day, and the trend of each file on the pages.
struct ReportData {
    std::string board;  // code page 437
    CivilDate today{};
    Page all_time, last7, last30;
    std::vector<HistoryRow> history;
    std::vector<FileTrend> trends;  // ordered by name, each name once
};
// The trend of a file on the report's pages; nullptr for another name.
const FileTrend* FindTrend(const ReportData& report, const FileName& name);
struct ReportOutcome {
    std::optional<Failure> failure;
    ReportData report;
    FileId db;  // the database's file, which the page may not replace
    std::vector<std::string> passed_over;  // entries of the history folder that are no snapshot
};
ReportOutcome MakeReport(const RunEnv& env, const ReportRequest& request, const std::string& path);

}  // namespace qx
