// What is popular now: top over a period (the downloads since a snapshot,
// not the counts of all time), the movement of each file's rank since the
// newest snapshot before today, and the report page's tables and its count
// of downloads per day and of each file. The counts of a period come from
// pairing the database with one of its snapshots (dbdiff.h), less what the
// edits between them moved (journal.h): each file's downloads as
// FileDownloads counts them, never an edit.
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

// The first day of a period that ends today: Nd today and the N - 1 days
// before it, week its Monday, month its first, since its day.
long PeriodFirstDay(const PeriodSpec& period, const CivilDate& today);
// The snapshot a period counts from: the newest one taken before its first
// day, else (none is that old) the oldest; nullptr when there is none.
const Snapshot* PeriodBase(const std::vector<Snapshot>& snaps, long first_day);

// The page of top with --period or --movement (see Top). A period counts
// each record's downloads since the period's snapshot: its count less the
// count of its record there (see PairVersions), 0 where it has none, less
// what the edits between them moved, and its count when it went down all
// the same; a record an edit renamed or merged carries the counts of the
// records it came from. Only records downloaded within the period are
// ranked, never more than the period's total downloads each, and the filter
// takes their downloads as their count. Movement compares each row's rank
// with the rank of its name on the page the same request gives at the
// newest snapshot before today, as if run that day, its names as the edits
// since have renamed them. Snapshots dated after today are left out.
TopOutcome TopOverTime(const RunEnv& env, const TopRequest& request, const std::string& path);
// The same under the bulletin maker's gate (see PublishTop); notes as
// FindSnapshots leaves them.
PageWritten PublishTopOverTime(const RunEnv& env, const TopRequest& request, const std::string& path,
                               const std::function<std::string(const Page&)>& render, FolderNotes& notes);

// A file of the report's pages over the snapshots: its downloads between
// each snapshot and the one before it (see FileDownloads: what an edit
// moved is none of them, and a name that an edit since renamed or merged
// into it brings the downloads its records of then had), a figure for each
// row of the report's history but the first, in its order.
struct FileTrend {
    FileName name;  // as the database names it now
    std::vector<std::int64_t> downloads;
};

// qxdb report: the pages of the most downloaded files of all time, of the
// last 7 and the last 30 days, each with movement, the history of the
// downloads per day, and the trend of each file the pages list.
struct ReportData {
    std::string board;  // code page 437
    CivilDate today{};
    Page all_time, last7, last30;
    std::vector<HistoryRow> history;
    std::vector<FileTrend> trends;  // each name the pages list, once, ordered by name
};
// The trend of a file on the report's pages; nullptr for another name.
const FileTrend* FindTrend(const ReportData& report, const FileName& name);
struct ReportOutcome {
    std::optional<Failure> failure;
    ReportData report;
    FileId db;  // the database's file, which the page may not replace
    FolderNotes notes;  // what the history folder holds beside its snapshots
};
ReportOutcome MakeReport(const RunEnv& env, const ReportRequest& request, const std::string& path);

}  // namespace qx
