// The history of a database: snapshots over faked days and their retention,
// history, diff (across a reset too), the pairing of two versions by place
// and by name, top over a period against counts worked out here, movement,
// the report page, and every failure of a snapshot's writing.
#include "history.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <filesystem>

#include <gtest/gtest.h>

#include "dates.h"
#include "dbdiff.h"
#include "faultenv.h"
#include "periods.h"
#include "qxdb_util.h"
#include "replacement.h"
#include "testutil.h"

using namespace qx;
using qxtest::Header;
using qxtest::Record;

namespace {

using Result = qxtest::DbResult;

CivilDate Day(int y, int m, int d) {
    return {y, m, d};
}

// A run of qxdb on a day of the test's choosing.
Result RunOn(Env& sys, const std::string& gtpath, const CivilDate& day, const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = RunDb({{sys, gtpath.c_str(), day, out}, err}, args);
    return {status, out.str(), err.str()};
}

Result RunOn(const std::string& gtpath, const CivilDate& day, const std::vector<std::string>& args) {
    return RunOn(DefaultEnv(), gtpath, day, args);
}

struct Host {
    qxtest::TempDir dir;
    std::string db() const { return dir.File("GT_DWNLD.DBS"); }
    std::string history() const { return dir.File("history"); }
    std::string snap(const char* iso) const { return JoinPath(history(), std::string("GT_DWNLD-") + iso + ".DBS"); }
    void Write(const std::vector<FILCTR_REC>& recs, unsigned downloads = 0, char flag = 'y') const {
        qxtest::WriteFile(db(), qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", downloads, 0, flag), recs));
    }
    Result Run(const CivilDate& day, const std::vector<std::string>& args) const {
        return RunOn(dir.path(), day, args);
    }
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(HistoryNames, SnapshotsAreNamedAfterTheDatabaseAndTheDay) {
    const struct {
        const char* db;
        const char* snapshot;
    } cases[] = {
        {"GT_DWNLD.DBS", "GT_DWNLD-1993-05-06.DBS"},
        {"GT_DWNLD.TOT", "GT_DWNLD-1993-05-06.TOT"},
        {"board.db", "board-1993-05-06.db"},
        {"a.b.c", "a.b-1993-05-06.c"},
        {"PLAIN", "PLAIN-1993-05-06"},
        {".hidden", ".hidden-1993-05-06"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SnapshotName(c.db, Day(1993, 5, 6)), c.snapshot);
        const std::optional<CivilDate> day = SnapshotDay(c.db, c.snapshot);
        ASSERT_TRUE(day) << c.snapshot;
        EXPECT_EQ(IsoText(*day), "1993-05-06");
    }
    // Nothing else is a snapshot: not another database's, not a bad day,
    // not a temporary file or a copy beside one.
    for (const char* other : {"GT_DWNLD-1993-05-06.TOT", "GT_DWNLD-1993-02-30.DBS", "GT_DWNLD-1993-5-06.DBS",
                              "GT_DWNLD-1993-05-06.DBS.qx-a1B2c3", "GT_DWNLD-1993-05-06.DBS.bak", "GT_DWNLD.DBS",
                              "XGT_DWNLD-1993-05-06.DBS", "GT_DWNLD_1993-05-06.DBS", "GT_DWNLD-19930506.DBS",
                              "gt_dwnld-1993-05-06.dbs"})
        EXPECT_FALSE(SnapshotDay("GT_DWNLD.DBS", other)) << other;
    EXPECT_EQ(HistoryDir(JoinPath("srv", "GT_DWNLD.DBS"), ""), JoinPath("srv", "history"));
    EXPECT_EQ(HistoryDir(JoinPath("srv", "GT_DWNLD.DBS"), "elsewhere"), "elsewhere");
}

TEST(HistoryDates, DaysComeBackFromTheirNumbersAndWeeksStartOnMonday) {
    for (long day = DayNumber({1, 1, 1}); day < DayNumber({2101, 1, 1}); day += 97) {
        const CivilDate date = DateOfDay(day);
        ASSERT_TRUE(IsValidDate(date)) << day;
        ASSERT_EQ(DayNumber(date), day);
    }
    EXPECT_EQ(IsoText(DateOfDay(DayNumber({9999, 12, 31}))), "9999-12-31");
    EXPECT_EQ(IsoText(DateOfDay(DayNumber({2000, 2, 29}))), "2000-02-29");
    const struct {
        CivilDate day;
        const char* monday;
    } weeks[] = {
        {{1993, 5, 6}, "1993-05-03"},  // a Thursday
        {{1993, 5, 3}, "1993-05-03"},
        {{1993, 5, 9}, "1993-05-03"},  // a Sunday
        {{2024, 1, 1}, "2024-01-01"},
        {{2021, 1, 3}, "2020-12-28"},  // ISO week 53 of 2020
        {{1, 1, 1}, "0001-01-01"},
    };
    for (const auto& w : weeks)
        EXPECT_EQ(IsoText(DateOfDay(WeekStart(DayNumber(w.day)))), w.monday) << IsoText(w.day);
}

// Forty nights, a snapshot each: what stays is the newest of the last days,
// of the last ISO weeks and of the last months, and every file of another
// name stays whatever its name looks like.
TEST(Snapshot, FortyNightsKeepWhatThePolicySays) {
    const struct {
        std::vector<std::string> policy;
        std::vector<std::string> kept;
    } cases[] = {
        {{"--keep-daily", "7", "--keep-weekly", "4", "--keep-monthly", "3"},
         {"1993-04-25", "1993-04-30", "1993-05-02", "1993-05-04", "1993-05-05", "1993-05-06", "1993-05-07",
          "1993-05-08", "1993-05-09", "1993-05-10"}},
        {{},  // 14 days, 8 weeks, 24 months
         {"1993-04-04", "1993-04-11", "1993-04-18", "1993-04-25", "1993-04-27", "1993-04-28", "1993-04-29",
          "1993-04-30", "1993-05-01", "1993-05-02", "1993-05-03", "1993-05-04", "1993-05-05", "1993-05-06",
          "1993-05-07", "1993-05-08", "1993-05-09", "1993-05-10"}},
        {{"--keep-daily", "0", "--keep-weekly", "0", "--keep-monthly", "0"}, {"1993-05-10"}},
        {{"--keep-daily", "2", "--keep-weekly", "0", "--keep-monthly", "1"}, {"1993-05-09", "1993-05-10"}},
        {{"--keep-daily", "1", "--keep-weekly", "0", "--keep-monthly", "2"}, {"1993-04-30", "1993-05-10"}},
    };
    const std::vector<std::string> strangers = {
        "GT_DWNLD-1993-04-02.DBS.bak", "GT_DWNLD-1993-13-01.DBS", "GT_DWNLD-1993-04-02.TOT", "OTHER-1993-04-02.DBS",
        "notes.txt",
    };
    for (const auto& c : cases) {
        Host host;
        ASSERT_TRUE(qxtest::MakeDir(host.history()));
        for (const std::string& name : strangers)
            qxtest::WriteFile(JoinPath(host.history(), name), "not mine");
        // A killed run's leftover goes with the next snapshot.
        qxtest::WriteFile(JoinPath(host.history(), "GT_DWNLD-1993-03-30.DBS.qx-a1B2c3"), "half");
        long removed = 0;
        for (long n = 0; n < 40; n++) {
            const CivilDate day = DateOfDay(DayNumber(Day(1993, 4, 1)) + n);
            host.Write({Record("CHESS.ZIP", static_cast<int>(n + 1), "04/01/1993")}, static_cast<unsigned>(n + 1));
            std::vector<std::string> args = {"snapshot"};
            args.insert(args.end(), c.policy.begin(), c.policy.end());
            const Result run = host.Run(day, args);
            ASSERT_EQ(run.status, 0) << run.err;
            ASSERT_TRUE(run.out.starts_with("snapshot " + host.snap(IsoText(day).c_str()) + ": 1 records, " +
                                            std::to_string(n + 1) + " downloads\n"))
                << run.out;
            for (std::size_t at = 0; (at = run.out.find("removed snapshot ", at)) != std::string::npos; at++)
                removed++;
            // Each snapshot is the database as it was that night.
            ASSERT_EQ(qxtest::ReadFile(host.snap(IsoText(day).c_str())), qxtest::ReadFile(host.db()));
        }
        std::vector<std::string> want = strangers;
        for (const std::string& day : c.kept)
            want.push_back("GT_DWNLD-" + day + ".DBS");
        EXPECT_EQ(qxtest::ListDir(host.history()), Sorted(want)) << ::testing::PrintToString(c.policy);
        EXPECT_EQ(removed, 40 - static_cast<long>(c.kept.size()));
        // The night's count is in the snapshot of its day.
        const std::string last = qxtest::ReadFile(host.snap(c.kept.back().c_str()));
        EXPECT_EQ(last, qxtest::ReadFile(host.db()));
    }
}

TEST(Snapshot, ASecondOfTheDayReplacesTheFirstAndTheDatabaseStaysAsItWas) {
    Host host;
    host.Write({Record("CHESS.ZIP", 3, "05/06/1993")}, 3, 'n');
    const std::string first = qxtest::ReadFile(host.db());
    ASSERT_EQ(host.Run(Day(1993, 5, 6), {"snapshot"}).status, 0);
    EXPECT_EQ(qxtest::ReadFile(host.snap("1993-05-06")), first);
    EXPECT_EQ(qxtest::ReadFile(host.db()), first) << "the snapshot changed the database (its flag?)";

    host.Write({Record("CHESS.ZIP", 5, "05/06/1993"), Record("GO.ZIP", 1, "05/06/1993")}, 6, 'y');
    const Result dry = host.Run(Day(1993, 5, 6), {"snapshot", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, "snapshot " + host.snap("1993-05-06") + ": 2 records, 6 downloads\ndry run: nothing written\n");
    EXPECT_EQ(qxtest::ReadFile(host.snap("1993-05-06")), first);

    const Result run = host.Run(Day(1993, 5, 6), {"snapshot"});
    EXPECT_EQ(run.out, "snapshot " + host.snap("1993-05-06") + ": 2 records, 6 downloads\n");
    EXPECT_EQ(qxtest::ReadFile(host.snap("1993-05-06")), qxtest::ReadFile(host.db()));
    EXPECT_EQ(qxtest::ListDir(host.history()), std::vector<std::string>{"GT_DWNLD-1993-05-06.DBS"});
}

TEST(Snapshot, TakesTheTotalsIntoAFolderOfItsChoosingAndRefusesWhatIsNoDatabase) {
    Host host;
    qxtest::WriteFile(host.dir.File("GT_DWNLD.TOT"),
                      qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 9, 0, 'y'), {Record("A.ZIP", 9, "05/06/1993")}));
    const std::string elsewhere = host.dir.File("kept");
    const Result run = host.Run(Day(1993, 5, 6), {"--totals", "snapshot", "--dir", elsewhere});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(qxtest::ListDir(elsewhere), std::vector<std::string>{"GT_DWNLD-1993-05-06.TOT"});
    EXPECT_FALSE(qxtest::FileExists(host.history()));

    const struct {
        std::string bytes;
        std::string says;
    } refused[] = {
        {"short", "not a database (5 bytes)"},
        {qxtest::XmitText('0', '0', "C:\\FILES\\CHESS.ZIP") + "\r\n", "not a download database"},
    };
    for (const auto& r : refused) {
        qxtest::WriteFile(host.db(), r.bytes);
        const Result no_db = host.Run(Day(1993, 5, 6), {"snapshot"});
        EXPECT_EQ(no_db.status, 2);
        EXPECT_EQ(no_db.err, "qxdb: " + host.db() + ": " + r.says + "\n");
        EXPECT_FALSE(qxtest::FileExists(host.history()));
    }

    qxtest::RemoveFile(host.db());
    const Result missing = host.Run(Day(1993, 5, 6), {"snapshot"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "qxdb: " + host.db() + ": " + qxtest::MissingReason(host.db()) + "\n");
}

TEST(History, ListsTheSnapshotsWithTheDownloadsSinceTheOneBefore) {
    Host host;
    ASSERT_TRUE(qxtest::MakeDir(host.history()));
    const struct {
        const char* day;
        unsigned downloads;
        int records;
    } snaps[] = {{"1993-05-01", 100, 2}, {"1993-05-02", 130, 3}, {"1993-05-04", 12, 1}, {"1993-05-05", 20, 1}};
    for (const auto& s : snaps) {
        qxtest::WriteFile(host.snap(s.day), qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", s.downloads, 0, 'y'),
                                                                  std::vector<FILCTR_REC>(s.records, Record("A.ZIP", 1, "05/01/1993"))));
    }
    host.Write({});
    const Result text = host.Run(Day(1993, 5, 6), {"history"});
    EXPECT_EQ(text.status, 0) << text.err;
    // After the reset of 05-04 the total counts from 0 again: its 12 are
    // what is known to be downloaded since.
    EXPECT_EQ(text.out,
              "Date        Records   Downloads     Since\n"
              "1993-05-01        2         100         -\n"
              "1993-05-02        3         130        30\n"
              "1993-05-04        1          12        12\n"
              "1993-05-05        1          20         8\n");
    const Result json = host.Run(Day(1993, 5, 6), {"history", "--format", "json"});
    EXPECT_EQ(json.out,
              "{\"snapshots\": [\n"
              "  {\"date\": \"1993-05-01\", \"records\": 2, \"downloads\": 100, \"since\": null},\n"
              "  {\"date\": \"1993-05-02\", \"records\": 3, \"downloads\": 130, \"since\": 30},\n"
              "  {\"date\": \"1993-05-04\", \"records\": 1, \"downloads\": 12, \"since\": 12},\n"
              "  {\"date\": \"1993-05-05\", \"records\": 1, \"downloads\": 20, \"since\": 8}\n"
              "]}\n");
    const Result csv = host.Run(Day(1993, 5, 6), {"history", "--format", "csv"});
    EXPECT_EQ(csv.out.substr(0, 40), "date,records,downloads,since\r\n1993-05-01");

    qxtest::WriteFile(host.snap("1993-05-03"), "torn");
    const Result bad = host.Run(Day(1993, 5, 6), {"history"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "qxdb: " + host.snap("1993-05-03") + ": not a database (4 bytes)\n");
}

// Across a reset that no journal tells of (the file was put back from
// elsewhere, or reset before the kit kept one): the counts that went down
// are told as such, with the downloads since the reset, never as negative
// downloads; what the reset took away is gone, what came after it is new.
TEST(Diff, AcrossAResetTellsCountsThatWentDown) {
    Host host;
    host.Write({Record("CHESS.ZIP", 117, "05/04/1993"), Record("EDITOR.ZIP", 42, "05/05/1993"),
                Record("OLD.ZIP", 9, "04/20/1993"), Record("SAME.ZIP", 5, "04/20/1993")},
               173);
    ASSERT_EQ(host.Run(Day(1993, 5, 1), {"snapshot"}).status, 0);
    // Counted afresh from 05-02: 65 downloads.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(Header("05/02/1993", "05/03/1993", 65, 0, 'y'),
                                                       {Record("CHESS.ZIP", 3, "05/03/1993"),
                                                        Record("NEW.ZIP", 7, "05/03/1993"),
                                                        Record("EDITOR.ZIP", 50, "05/03/1993"),
                                                        Record("SAME.ZIP", 5, "05/03/1993")}));
    const Result text = host.Run(Day(1993, 5, 3), {"diff", "1993-05-01"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "Name             Old     New  Downloads  Change\n"
              "EDITOR.ZIP        42      50          8  up\n"
              "NEW.ZIP            -       7          7  new\n"
              "CHESS.ZIP        117       3          3  down\n"
              "OLD.ZIP            9       -          -  gone\n"
              "\n"
              "old      " + host.snap("1993-05-01") + " (the snapshot of 1993-05-01): 4 records, 173 downloads, 0 CD-ROM transfers\n"
              "new      " + host.db() + ": 4 records, 65 downloads, 0 CD-ROM transfers\n"
              "between  65 downloads (the total went down from 173: a reset came between), 0 CD-ROM transfers\n");
    const Result csv = host.Run(Day(1993, 5, 3), {"diff", "1993-05-01", "--format", "csv"});
    EXPECT_EQ(csv.out,
              "name,old,new,downloads,change\r\n"
              "EDITOR.ZIP,42,50,8,up\r\n"
              "NEW.ZIP,,7,7,new\r\n"
              "CHESS.ZIP,117,3,3,down\r\n"
              "OLD.ZIP,9,,,gone\r\n"
              ",173,65,65,total-downloads\r\n"
              ",0,0,0,total-cdrom\r\n");
    const Result json = host.Run(Day(1993, 5, 3), {"diff", host.snap("1993-05-01"), host.db(), "--format", "json"});
    EXPECT_NE(json.out.find("\"between\": {\"downloads\": 65, \"cdrom\": 0}"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"name\": \"CHESS.ZIP\", \"old\": 117, \"new\": 3, \"downloads\": 3, \"change\": \"down\"}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"snapshot\": null"), std::string::npos);

    // A day names the newest snapshot on or before it; before the first
    // there is none.
    EXPECT_EQ(host.Run(Day(1993, 5, 3), {"diff", "1993-05-02"}).out, text.out);
    const Result none = host.Run(Day(1993, 5, 3), {"diff", "1993-04-30"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "qxdb: " + host.history() + ": no snapshot of GT_DWNLD.DBS on or before 1993-04-30\n");
}

namespace {

// What a pairing told, as text: a line a pair or a gone record.
class Recorder : public PairVisitor {
public:
    void Start(const FILCTR_HED&, const FILCTR_HED&) override {
        lines.clear();
        starts++;
    }
    void Pair(const char* newer, const char* older) override {
        lines.push_back(Show(newer) + (older ? " <- " + Show(older) : " new"));
    }
    void Gone(const char* older) override { lines.push_back("gone " + Show(older)); }

    std::vector<std::string> lines;
    int starts = 0;

private:
    static std::string Show(const char* rec) {
        const FILCTR_REC r = DecodeRec(rec);
        std::string name(r.fil_name.data(), r.fil_name.size());
        name.erase(name.find_last_not_of(' ') + 1);
        return name + ":" + std::to_string(r.fil_cnt);
    }
};

DbTable TableOf(const std::vector<FILCTR_REC>& recs) {
    DbTable table;
    EXPECT_EQ(table.Load(qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'y'), recs)), LoadResult::Ok);
    return table;
}

}  // namespace

// Read front to back together or paired by name, the same records pair up:
// by name and by the place of a record among the records of its name.
TEST(PairVersions, ByPlaceAndByNameTheSameRecordsPair) {
    const FILCTR_REC a1 = Record("A", 1, "05/01/1993"), a2 = Record("A", 2, "05/01/1993");
    const FILCTR_REC b1 = Record("B", 1, "05/01/1993"), b5 = Record("B", 5, "05/01/1993");
    const FILCTR_REC c1 = Record("C", 1, "05/01/1993"), c3 = Record("C", 3, "05/01/1993");
    const FILCTR_REC d1 = Record("D", 1, "05/01/1993");
    const FILCTR_REC a7 = Record("A", 7, "05/01/1993"), a9 = Record("A", 9, "05/01/1993");
    const struct {
        const char* what;
        std::vector<FILCTR_REC> older, newer;
        std::vector<std::string> want;
        int starts;  // 1: read by place to the end; 2: paired by name after all
    } cases[] = {
        {"names added since", {a1, b1}, {a2, b5, c1}, {"A:2 <- A:1", "B:5 <- B:1", "C:1 new"}, 1},
        {"the same file", {a1, b1}, {a1, b1}, {"A:1 <- A:1", "B:1 <- B:1"}, 1},
        {"the last records removed", {a1, b1, c1}, {a2}, {"A:2 <- A:1", "gone B:1", "gone C:1"}, 1},
        {"a record removed between", {a1, b1, c1}, {a2, c3}, {"A:2 <- A:1", "C:3 <- C:1", "gone B:1"}, 2},
        {"reordered", {a1, b1, c1}, {c3, a2, b5, d1}, {"C:3 <- C:1", "A:2 <- A:1", "B:5 <- B:1", "D:1 new"}, 2},
        {"a name twice, by place", {a1, b1, a7}, {a2, b5, a9, c1}, {"A:2 <- A:1", "B:5 <- B:1", "A:9 <- A:7", "C:1 new"}, 1},
        {"a name twice, by name", {b1, a1, a7}, {a2, a9, b5}, {"A:2 <- A:1", "A:9 <- A:7", "B:5 <- B:1"}, 2},
        {"a name twice, once now", {b1, a1, a7}, {a2, c1}, {"A:2 <- A:1", "C:1 new", "gone B:1", "gone A:7"}, 2},
        {"a name once, twice now", {b1, a1}, {a2, a9, b5}, {"A:2 <- A:1", "A:9 new", "B:5 <- B:1"}, 2},
        {"nothing before", {}, {a1}, {"A:1 new"}, 1},
        {"nothing now", {a1}, {}, {"gone A:1"}, 1},
    };
    for (const auto& c : cases) {
        qxtest::TempDir dir;
        const std::string older = dir.File("old.dbs"), newer = dir.File("new.dbs");
        qxtest::WriteFile(older, qxtest::DatabaseBytes(Header("04/01/1993", "05/01/1993", 0, 0, 'y'), c.older));
        qxtest::WriteFile(newer, qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'y'), c.newer));
        Recorder read;
        ASSERT_FALSE(PairVersions(DefaultEnv(), older, newer, read)) << c.what;
        EXPECT_EQ(read.lines, c.want) << c.what;
        EXPECT_EQ(read.starts, c.starts) << c.what;
        Recorder held;
        PairTables(TableOf(c.older), TableOf(c.newer), held);
        EXPECT_EQ(held.lines, c.want) << c.what << ", held whole";
    }
}

// The Env of a run during which the file at path is replaced by one that
// is no database, when it is opened the second time.
class ReplacedOnSecondOpen : public EnvWrapper {
public:
    ReplacedOnSecondOpen(std::string path, std::string bytes)
        : EnvWrapper(DefaultEnv()), path_(std::move(path)), bytes_(std::move(bytes)) {}
    Status Open(const std::string& path, OpenMode mode, Handle& handle) override {
        if (path == path_ && ++opens_ == 2)
            qxtest::WriteFile(path_, bytes_);
        return EnvWrapper::Open(path, mode, handle);
    }

private:
    std::string path_, bytes_;
    int opens_ = 0;
};

// A version replaced by a file that is no database between the pairing by
// place and the one by name is refused, as it would be at the start.
TEST(PairVersions, AVersionReplacedByNoDatabaseMeanwhileIsRefused) {
    qxtest::TempDir dir;
    const std::string older = dir.File("old.dbs"), newer = dir.File("new.dbs");
    qxtest::WriteFile(older, qxtest::DatabaseBytes(Header("04/01/1993", "05/01/1993", 0, 0, 'y'),
                                                   {Record("A", 1, "05/01/1993"), Record("B", 1, "05/01/1993")}));
    qxtest::WriteFile(newer, qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'y'),
                                                   {Record("B", 2, "05/01/1993"), Record("A", 2, "05/01/1993")}));
    ReplacedOnSecondOpen env(older, std::string(40, 'x'));
    Recorder visit;
    const std::optional<Failure> failure = PairVersions(env, older, newer, visit);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->what, Failure::What::NotDownloadDatabase);
    EXPECT_EQ(failure->path, older);
}

// Many records over several pieces of the reader: by place to the end, and
// once a name differs near the end, by name, with the same rows of diff.
TEST(PairVersions, LargeFilesPairTheSameWhicheverWay) {
    std::vector<FILCTR_REC> older, newer;
    for (int i = 0; i < 20000; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "F%05d.ZIP", i);
        older.push_back(Record(name, i % 300, "05/01/1993"));
        newer.push_back(Record(name, i % 300 + (i % 7 == 0 ? i % 11 : 0), "05/06/1993"));
    }
    newer.push_back(Record("LATE.ZIP", 4, "05/06/1993"));
    qxtest::TempDir dir;
    const std::string a = dir.File("a.dbs"), b = dir.File("b.dbs"), c = dir.File("c.dbs");
    qxtest::WriteFile(a, qxtest::DatabaseBytes(Header("04/01/1993", "05/01/1993", 0, 0, 'y'), older));
    qxtest::WriteFile(b, qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'y'), newer));
    std::swap(newer[19998], newer[19999]);  // one pair of places differs: paired by name
    qxtest::WriteFile(c, qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'y'), newer));
    Recorder by_place, by_name;
    ASSERT_FALSE(PairVersions(DefaultEnv(), a, b, by_place));
    ASSERT_FALSE(PairVersions(DefaultEnv(), a, c, by_name));
    EXPECT_EQ(by_place.starts, 1);
    EXPECT_EQ(by_name.starts, 2);
    std::vector<std::string> x = by_place.lines, y = by_name.lines;
    EXPECT_EQ(x.size(), 20001u);
    EXPECT_EQ(Sorted(x), Sorted(y));

    // Two files need no GTPATH.
    std::ostringstream out, err;
    EXPECT_EQ(RunDb({{DefaultEnv(), nullptr, Day(1993, 5, 6), out}, err}, {"diff", a, b, "--format", "csv"}), 0)
        << err.str();
    const Result one = RunOn(dir.path(), Day(1993, 5, 6), {"diff", a, b, "--format", "csv"});
    const Result two = RunOn(dir.path(), Day(1993, 5, 6), {"diff", a, c, "--format", "csv"});
    EXPECT_EQ(out.str(), one.out);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, two.out);
}

namespace {

// A database of names with counts drawn from a seed, and the same after
// downloads of a second seed.
struct Board {
    std::vector<FILCTR_REC> recs;
    unsigned total = 0;
};

Board Grow(Board board, unsigned seed, int more_names) {
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
    auto next = [&] { return static_cast<unsigned>((x = x * 6364136223846793005ULL + 1442695040888963407ULL) >> 33); };
    for (int i = 0; i < more_names; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "N%04u.ZIP", static_cast<unsigned>(board.recs.size()));
        board.recs.push_back(Record(name, 0, "05/01/1993"));
    }
    for (FILCTR_REC& rec : board.recs) {
        const unsigned got = next() % 40;
        rec.fil_cnt = static_cast<std::int16_t>(rec.fil_cnt + got);
        board.total += got;
    }
    return board;
}

std::string Bytes(const Board& board) {
    return qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", board.total, 0, 'y'), board.recs);
}

}  // namespace

// top --period counts each name's downloads since the period's snapshot:
// here worked out name by name from the two versions.
TEST(TopPeriod, RanksTheDownloadsSinceThePeriodsSnapshot) {
    Host host;
    ASSERT_TRUE(qxtest::MakeDir(host.history()));
    const Board first = Grow({}, 1, 300);
    const Board week = Grow(first, 2, 20);
    const Board now = Grow(week, 3, 20);
    qxtest::WriteFile(host.snap("1993-04-20"), Bytes(first));
    qxtest::WriteFile(host.snap("1993-04-29"), Bytes(week));  // the newest before 1993-04-30, 7d's first day
    qxtest::WriteFile(host.snap("1993-05-03"), Bytes(Grow(week, 9, 5)));
    qxtest::WriteFile(host.db(), Bytes(now));

    std::map<std::string, int> then;
    for (const FILCTR_REC& rec : week.recs)
        then[std::string(rec.fil_name.data(), 12)] = rec.fil_cnt;
    std::vector<std::pair<int, std::string>> want;  // downloads, name
    for (const FILCTR_REC& rec : now.recs) {
        const std::string name(rec.fil_name.data(), 12);
        const int got = rec.fil_cnt - (then.count(name) ? then[name] : 0);
        if (got > 0)
            want.push_back({got, name.substr(0, name.find(' '))});
    }
    std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    const Result run = host.Run(Day(1993, 5, 6), {"top", "--period", "7d", "--top", "25", "--format", "json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("{\"board\": null, \"title\": \"25 Most Wanted Downloads, last 7 days\", "
                                    "\"downloads\": " + std::to_string(now.total) +
                                    ", \"cdrom\": 0, \"start_date\": \"1993-04-01\", \"period\": {\"label\": \"last 7 days\", \"first_day\": \"1993-04-30\", "
                                    "\"counted_from\": \"1993-04-30\", \"from_oldest\": false, \"downloads\": " +
                                    std::to_string(now.total - week.total) + ", \"cdrom\": 0}, \"files\": ["))
        << run.out;
    // The counts of the page are the 25 largest, in order; names of equal
    // counts may stand in either order, so the counts are compared, and
    // each name's own count.
    std::vector<int> counts;
    for (std::size_t at = 0; (at = run.out.find("\"count\": ", at)) != std::string::npos; at++)
        counts.push_back(std::stoi(run.out.substr(at + 9)));
    ASSERT_EQ(counts.size(), 25u);
    for (std::size_t i = 0; i < 25; i++)
        EXPECT_EQ(counts[i], want[i].first) << i;
    for (const auto& [got, name] : want) {
        const std::size_t at = run.out.find("\"name\": \"" + name + "\", \"count\": ");
        if (at != std::string::npos) {
            EXPECT_EQ(std::stoi(run.out.substr(at + name.size() + 20)), got) << name;
        }
    }

    // The bulletin's forms say the period and where it counts from.
    const Result page = host.Run(Day(1993, 5, 6), {"top", "--period", "7d", "--format", "cp437"});
    EXPECT_NE(page.out.find("10 Most Wanted Downloads, last 7 days"), std::string::npos) << page.out;
    EXPECT_NE(page.out.find("Period Dl= " + std::to_string(now.total - week.total) + " "), std::string::npos);
    EXPECT_NE(page.out.find("Counted from 04/30/1993"), std::string::npos);

    // No snapshot is old enough for the month: the oldest counts, and says so.
    const Result month = host.Run(Day(1993, 5, 6), {"top", "--period", "since:1993-04-01", "--format", "json"});
    EXPECT_NE(month.out.find("\"counted_from\": \"1993-04-21\", \"from_oldest\": true, \"downloads\": " +
                             std::to_string(now.total - first.total)),
              std::string::npos)
        << month.out;
    const Result html = host.Run(Day(1993, 5, 6), {"top", "--period", "week", "--format", "html"});
    EXPECT_NE(html.out.find("<title>10 Most Wanted Downloads, this week</title>"), std::string::npos);
    // The week began on Monday 05-03: its snapshot is the one of 04-29.
    EXPECT_NE(html.out.find("counted from: 1993-04-30</p>"), std::string::npos) << html.out;
    EXPECT_NE(html.out.find("<tr><td class=\"n\">10</td>"), std::string::npos);

    qxtest::RemoveFile(host.snap("1993-04-20"));
    qxtest::RemoveFile(host.snap("1993-04-29"));
    qxtest::RemoveFile(host.snap("1993-05-03"));
    const Result none = host.Run(Day(1993, 5, 6), {"top", "--period", "30d"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "qxdb: " + host.history() + ": no snapshot of GT_DWNLD.DBS\n");

    // A snapshot of the calendar's last day counts from that day, no later.
    qxtest::WriteFile(host.snap("9999-12-31"), Bytes(first));
    const Result last = host.Run(Day(9999, 12, 31), {"top", "--period", "7d", "--format", "json"});
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_NE(last.out.find("\"counted_from\": \"9999-12-31\", \"from_oldest\": true"), std::string::npos) << last.out;
}

// --movement: each row against its rank on the page of the newest snapshot
// before today: up, down, the same, or new.
TEST(TopMovement, UpDownSameAndNewInEveryForm) {
    Host host;
    ASSERT_TRUE(qxtest::MakeDir(host.history()));
    qxtest::WriteFile(host.snap("1993-05-04"),
                      qxtest::DatabaseBytes(Header("04/01/1993", "05/04/1993", 10, 0, 'y'),
                                            {Record("FIRST.ZIP", 10, "05/04/1993")}));
    qxtest::WriteFile(host.snap("1993-05-05"),
                      qxtest::DatabaseBytes(Header("04/01/1993", "05/05/1993", 110, 0, 'y'),
                                            {Record("ALPHA.ZIP", 40, "05/05/1993"), Record("BETA.ZIP", 30, "05/05/1993"),
                                             Record("GAMMA.ZIP", 20, "05/05/1993"), Record("DELTA.ZIP", 10, "05/05/1993")}));
    host.Write({Record("ALPHA.ZIP", 41, "05/06/1993"), Record("BETA.ZIP", 60, "05/06/1993"),
                Record("GAMMA.ZIP", 20, "05/05/1993"), Record("DELTA.ZIP", 10, "05/05/1993"),
                Record("EPSILON.ZIP", 15, "05/06/1993")},
               156);
    // Today's snapshot is not the one compared with.
    qxtest::WriteFile(host.snap("1993-05-06"), qxtest::ReadFile(host.db()));

    const Result json = host.Run(Day(1993, 5, 6), {"top", "--movement", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"board\": null, \"title\": \"10 Most Wanted Downloads\", \"downloads\": 156, \"cdrom\": 0, "
              "\"start_date\": \"1993-04-01\", \"files\": [\n"
              "  {\"rank\": 1, \"name\": \"BETA.ZIP\", \"count\": 60, \"last_download\": \"1993-05-06\", \"movement\": \"up\", \"places\": 1, \"previous_rank\": 2},\n"
              "  {\"rank\": 2, \"name\": \"ALPHA.ZIP\", \"count\": 41, \"last_download\": \"1993-05-06\", \"movement\": \"down\", \"places\": 1, \"previous_rank\": 1},\n"
              "  {\"rank\": 3, \"name\": \"GAMMA.ZIP\", \"count\": 20, \"last_download\": \"1993-05-05\", \"movement\": \"same\", \"places\": 0, \"previous_rank\": 3},\n"
              "  {\"rank\": 4, \"name\": \"EPSILON.ZIP\", \"count\": 15, \"last_download\": \"1993-05-06\", \"movement\": \"new\", \"places\": 0, \"previous_rank\": null},\n"
              "  {\"rank\": 5, \"name\": \"DELTA.ZIP\", \"count\": 10, \"last_download\": \"1993-05-05\", \"movement\": \"down\", \"places\": 1, \"previous_rank\": 4}\n"
              "]}\n");

    const Result cp437 = host.Run(Day(1993, 5, 6), {"top", "--movement", "--format", "cp437"});
    const std::vector<std::string> rows = {"BETA.ZIP      \xB3    60 \xB3 +1 ", "ALPHA.ZIP     \xB3    41 \xB3 -1 ",
                                           "GAMMA.ZIP     \xB3    20 \xB3 =  ", "EPSILON.ZIP   \xB3    15 \xB3 new",
                                           "\xB3 Move        Last Download Date \xB3"};
    for (const std::string& row : rows)
        EXPECT_NE(cp437.out.find(row), std::string::npos) << row;
    for (std::size_t at = 0, end; (end = cp437.out.find("\r\n", at)) != std::string::npos; at = end + 2)
        EXPECT_EQ(end - at, 63u) << "a line of the page is not 5 + 58 columns";

    const Result utf8 = host.Run(Day(1993, 5, 6), {"top", "--movement"});
    EXPECT_NE(utf8.out.find("│    60 │ ▲1 "), std::string::npos) << utf8.out;
    EXPECT_NE(utf8.out.find("│    41 │ ▼1 "), std::string::npos);
    EXPECT_NE(utf8.out.find("│    15 │ new"), std::string::npos);
    const Result html = host.Run(Day(1993, 5, 6), {"top", "--movement", "--format", "html"});
    EXPECT_NE(html.out.find("<td class=\"up\">▲ 1</td><td style=\"white-space: pre\">BETA.ZIP</td>"), std::string::npos) << html.out;
    EXPECT_NE(html.out.find("<td class=\"down\">▼ 1</td><td style=\"white-space: pre\">ALPHA.ZIP</td>"), std::string::npos);
    EXPECT_NE(html.out.find("<td class=\"same\">=</td><td style=\"white-space: pre\">GAMMA.ZIP</td>"), std::string::npos);
    EXPECT_NE(html.out.find("<td class=\"new\">new</td><td style=\"white-space: pre\">EPSILON.ZIP</td>"), std::string::npos);
    const Result markdown = host.Run(Day(1993, 5, 6), {"top", "--movement", "--format", "markdown"});
    EXPECT_NE(markdown.out.find("| 1 | ▲ 1 | BETA.ZIP | 60 |"), std::string::npos) << markdown.out;
    const Result ansi = host.Run(Day(1993, 5, 6), {"top", "--movement", "--format", "ansi"});
    EXPECT_NE(ansi.out.find("\x1b[0;32m+1  "), std::string::npos) << ansi.out;
    EXPECT_NE(ansi.out.find("\x1b[1;31m-1  "), std::string::npos);
    EXPECT_NE(ansi.out.find("\x1b[1;35mnew "), std::string::npos);

    // With a period, the ranking at the snapshot is that of its own period:
    // on 05-05, the day's downloads since 05-04 put ALPHA (40) before BETA
    // (30); today BETA's 30 lead, ALPHA's 1 is third.
    const Result period = host.Run(Day(1993, 5, 6), {"top", "--movement", "--period", "1d", "--format", "json"});
    EXPECT_NE(period.out.find("{\"rank\": 1, \"name\": \"BETA.ZIP\", \"count\": 30, \"last_download\": \"1993-05-06\", "
                              "\"movement\": \"up\", \"places\": 1, \"previous_rank\": 2}"),
              std::string::npos)
        << period.out;
    EXPECT_NE(period.out.find("{\"rank\": 3, \"name\": \"ALPHA.ZIP\", \"count\": 1, \"last_download\": \"1993-05-06\", "
                              "\"movement\": \"down\", \"places\": 2, \"previous_rank\": 1}"),
              std::string::npos);

    // No snapshot before today: every row is new.
    qxtest::RemoveFile(host.snap("1993-05-04"));
    qxtest::RemoveFile(host.snap("1993-05-05"));
    const Result alone = host.Run(Day(1993, 5, 6), {"top", "--movement", "--format", "json"});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out.find("\"up\""), std::string::npos);
    EXPECT_NE(alone.out.find("{\"rank\": 1, \"name\": \"BETA.ZIP\", \"count\": 60, \"last_download\": \"1993-05-06\", "
                             "\"movement\": \"new\""),
              std::string::npos);
}

TEST(TopMovement, PublishesThroughTheGate) {
    Host host;
    ASSERT_TRUE(qxtest::MakeDir(host.history()));
    qxtest::WriteFile(host.snap("1993-05-05"), qxtest::DatabaseBytes(Header("04/01/1993", "05/05/1993", 1, 0, 'y'),
                                                                     {Record("ALPHA.ZIP", 1, "05/05/1993")}));
    host.Write({Record("ALPHA.ZIP", 4, "05/06/1993"), Record("BETA.ZIP", 9, "05/06/1993")}, 13, 'y');
    const std::string page = host.dir.File("WEEK.TXT");
    const Result run = host.Run(Day(1993, 5, 6), {"top", "--period", "week", "--movement", "--format", "cp437",
                                                  "--publish", "--output", page});
    ASSERT_EQ(run.status, 0) << run.err;
    // The only snapshot is the oldest: the week counts from it, and at it
    // the week had nothing yet, so both rows are new.
    EXPECT_NE(qxtest::ReadFile(page).find("BETA.ZIP      \xB3     9 \xB3 new"), std::string::npos);
    EXPECT_NE(qxtest::ReadFile(page).find("ALPHA.ZIP     \xB3     3 \xB3 new"), std::string::npos);
    EXPECT_NE(qxtest::ReadFile(page).find("Counted from 05/06/1993"), std::string::npos);
    EXPECT_EQ(qxtest::ReadFile(host.db())[28], 'n');
    const Result again = host.Run(Day(1993, 5, 6), {"top", "--period", "week", "--publish", "--output", page});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(again.err, "qxdb: no new downloads, bulletin does not need updating\n");

    // A period without a snapshot publishes nothing and leaves the flag.
    host.Write({Record("ALPHA.ZIP", 4, "05/06/1993")}, 4, 'y');
    qxtest::RemoveFile(host.snap("1993-05-05"));
    const Result none = host.Run(Day(1993, 5, 6), {"top", "--period", "7d", "--publish", "--output", page});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(qxtest::ReadFile(host.db())[28], 'y');
}

TEST(Report, OnePageOfTheTablesTheirBarsAndTheDownloadsPerDay) {
    Host host;
    ASSERT_TRUE(qxtest::MakeDir(host.history()));
    Board board = Grow({}, 5, 30);
    for (int d = 1; d <= 6; d++) {
        qxtest::WriteFile(host.snap(IsoText(Day(1993, 5, d)).c_str()), Bytes(board));
        board = Grow(board, 5 + d, 2);
    }
    qxtest::WriteFile(host.db(), Bytes(board));
    const std::string out = host.dir.File("report.html");
    const Result run = host.Run(Day(1993, 5, 6), {"report", "--top", "5", "--name", "THE BOARD", "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const std::string page = qxtest::ReadFile(out);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n"));
    for (const char* part : {"<section id=\"all-time\">\n<h2>5 Most Wanted Downloads</h2>",
                             "<h2>5 Most Wanted Downloads, last 7 days</h2>",
                             "<h2>5 Most Wanted Downloads, last 30 days</h2>", "<h2>Downloads per day</h2>",
                             "<p style=\"white-space: pre\">From THE BOARD</p>", "style=\"width: 100.0%\""})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // Five rows in each table, a bar each; five days between six snapshots.
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = page.find(what, at)) != std::string::npos; at++)
            n++;
        return n;
    };
    EXPECT_EQ(count("<div class=\"bar\" style=\"width: "), 15u);
    EXPECT_EQ(count("<div class=\"col\" title=\"1993-05-0"), 5u);
    EXPECT_EQ(count("<script"), 0u);
    EXPECT_EQ(count("http"), 0u);
    // Nothing from elsewhere, and the database is not the page.
    const Result onto = host.Run(Day(1993, 5, 6), {"report", "--output", host.db()});
    EXPECT_EQ(onto.status, 2);
    EXPECT_EQ(onto.err, "qxdb: " + host.db() + ": is the database itself\n");
}

namespace {

// The parts of the report page between each `open` and the `close` after
// it, in order.
std::vector<std::string> PartsBetween(const std::string& page, const std::string& open, const std::string& close) {
    std::vector<std::string> parts;
    for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
        at += open.size();
        const std::size_t end = page.find(close, at);
        parts.push_back(page.substr(at, end - at));
    }
    return parts;
}

}  // namespace

// Each file of the report's tables has a trend: its downloads between each
// two snapshots, as a period counts them (a count gone down counts as what
// it went down to), in its title and drawn over the snapshots' days.
TEST(Report, EachFilesTrendIsItsDownloadsBetweenTheSnapshots) {
    Host host;
    ASSERT_TRUE(qxtest::MakeDir(host.history()));
    // The header's total is the sum of the counts, as counting leaves it.
    auto write = [&](const std::string& path, std::vector<FILCTR_REC> recs) {
        unsigned total = 0;
        for (const FILCTR_REC& rec : recs)
            total += static_cast<unsigned>(rec.fil_cnt);
        qxtest::WriteFile(path, qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", total, 0, 'y'), recs));
    };
    write(host.snap("1993-05-01"), {Record("ALPHA.ZIP", 5, "05/01/1993")});
    write(host.snap("1993-05-02"), {Record("ALPHA.ZIP", 8, "05/02/1993"), Record("BETA.ZIP", 1, "05/02/1993")});
    // A reset between the second and the last: ALPHA's 2 are its downloads.
    write(host.snap("1993-05-04"), {Record("ALPHA.ZIP", 2, "05/04/1993"), Record("BETA.ZIP", 1, "05/02/1993")});
    write(host.db(), {Record("ALPHA.ZIP", 2, "05/04/1993"), Record("BETA.ZIP", 1, "05/02/1993")});
    const std::string out = host.dir.File("report.html");
    const Result run = host.Run(Day(1993, 5, 4), {"report", "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string page = qxtest::ReadFile(out);
    const std::vector<std::string> titles = PartsBetween(page, "<svg class=\"trend\" ", "</svg>");
    // The two files in each of the three tables, ALPHA first.
    ASSERT_EQ(titles.size(), 6u);
    for (std::size_t i = 0; i < titles.size(); i += 2) {
        EXPECT_NE(titles[i].find("viewBox=\"0 0 3 100\""), std::string::npos) << titles[i];
        EXPECT_NE(titles[i].find("<title>Downloads between the snapshots: 1993-05-02: 3, 1993-05-04: 2</title>"),
                  std::string::npos)
            << titles[i];
        EXPECT_NE(titles[i + 1].find("<title>Downloads between the snapshots: 1993-05-02: 1, 1993-05-04: 0</title>"),
                  std::string::npos)
            << titles[i + 1];
    }
}

// The chart's axis is labelled at regular days, at most eight: each day,
// every other day, Mondays, every other Monday, the firsts of months or of
// quarters, as the days between the first and the last snapshot allow.
TEST(Report, TheChartsAxisIsLabelledAtRegularDays) {
    const struct {
        int span;  // days from 1993-05-05, a Wednesday
        std::vector<std::string> days, labels;
    } cases[] = {
        {3, {"1993-05-05", "1993-05-06", "1993-05-07", "1993-05-08"}, {"May 5", "May 6", "May 7", "May 8"}},
        {10,
         {"1993-05-05", "1993-05-07", "1993-05-09", "1993-05-11", "1993-05-13", "1993-05-15"},
         {"May 5", "May 7", "May 9", "May 11", "May 13", "May 15"}},
        {40,
         {"1993-05-10", "1993-05-17", "1993-05-24", "1993-05-31", "1993-06-07", "1993-06-14"},
         {"May 10", "May 17", "May 24", "May 31", "Jun 7", "Jun 14"}},
        {100,
         {"1993-05-17", "1993-05-31", "1993-06-14", "1993-06-28", "1993-07-12", "1993-07-26", "1993-08-09"},
         {"May 17", "May 31", "Jun 14", "Jun 28", "Jul 12", "Jul 26", "Aug 9"}},
        {400,
         {"1993-07-01", "1993-10-01", "1994-01-01", "1994-04-01"},
         {"Jul 1993", "Oct 1993", "1994", "Apr 1994"}},
    };
    for (const auto& c : cases) {
        Host host;
        ASSERT_TRUE(qxtest::MakeDir(host.history()));
        const CivilDate last = DateOfDay(DayNumber(Day(1993, 5, 5)) + c.span);
        const std::string bytes =
            qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'y'), {Record("ALPHA.ZIP", 1, "05/05/1993")});
        qxtest::WriteFile(host.snap("1993-05-05"), bytes);
        qxtest::WriteFile(host.snap(IsoText(last).c_str()), bytes);
        qxtest::WriteFile(host.db(), bytes);
        const std::string out = host.dir.File("report.html");
        const Result run = host.Run(last, {"report", "--output", out});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> axis = PartsBetween(qxtest::ReadFile(out), "<p class=\"axis\">", "</p>");
        ASSERT_EQ(axis.size(), 1u) << c.span;
        EXPECT_EQ(PartsBetween(axis[0], "title=\"", "\""), c.days) << c.span;
        EXPECT_EQ(PartsBetween(axis[0], "%\">", "</span>"), c.labels) << c.span;
    }
}

namespace {

// A snapshot over two earlier ones: today's replaces the one of the day,
// and retention (keep one day, no weeks, no months) removes the other; or,
// fresh, the first snapshot, into a history folder still to be made.
struct SnapshotFixture {
    bool fresh = false;
    std::string db_bytes, old_today, old_day;

    void Setup(const Host& host) const {
        qxtest::WriteFile(host.db(), db_bytes);
        if (fresh)
            return;
        qxtest::MakeDir(host.history());
        qxtest::WriteFile(host.snap("1993-05-06"), old_today);
        qxtest::WriteFile(host.snap("1993-05-01"), old_day);
    }
};

using Files = std::map<std::string, std::string>;

Files FilesOf(const std::string& dir) {
    Files files;
    if (!qxtest::FileExists(dir))
        return files;
    for (const std::string& name : qxtest::ListDir(dir))
        files[name] = qxtest::ReadFile(JoinPath(dir, name));
    return files;
}

Result Snap(Env& sys, const Host& host) {
    return RunOn(sys, host.dir.path(), Day(1993, 5, 6),
                 {"snapshot", "--keep-daily", "1", "--keep-weekly", "0", "--keep-monthly", "0"});
}

// What any run, failed or crashed, may leave: the database byte for byte;
// each snapshot whole, as before or as after; nothing removed that
// retention does not remove; temporary files only.
void CheckLeft(const SnapshotFixture& f, const Host& host, const std::string& label) {
    EXPECT_EQ(qxtest::ReadFile(host.db()), f.db_bytes) << label;
    for (const auto& [name, bytes] : FilesOf(host.history())) {
        if (IsStagedName(name, "GT_DWNLD-1993-05-06.DBS"))
            continue;
        if (name == "GT_DWNLD-1993-05-06.DBS")
            EXPECT_TRUE(bytes == f.db_bytes || (!f.fresh && bytes == f.old_today)) << label << ": a torn snapshot";
        else
            EXPECT_TRUE(!f.fresh && name == "GT_DWNLD-1993-05-01.DBS" && bytes == f.old_day) << label << ": " << name;
    }
    if (!f.fresh) {
        EXPECT_TRUE(qxtest::FileExists(host.snap("1993-05-06"))) << label;
    }
}

}  // namespace

// Every call of every kind made to fail in turn, and a crash at every call:
// the database never changes, no snapshot is ever torn, and the next
// snapshot leaves the complete new state.
TEST(SnapshotFaults, EveryFailureAndEveryCrashLeavesWholeFiles) {
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "the first snapshot" : "over two snapshots");
        SnapshotFixture f;
        f.fresh = fresh;
        f.db_bytes = qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 9, 0, 'y'), {Record("CHESS.ZIP", 9, "05/06/1993")});
        f.old_today = qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 2, 0, 'y'), {Record("CHESS.ZIP", 2, "05/06/1993")});
        f.old_day = qxtest::DatabaseBytes(Header("04/01/1993", "05/01/1993", 1, 0, 'y'), {Record("CHESS.ZIP", 1, "05/01/1993")});
        const Files after = {{"GT_DWNLD-1993-05-06.DBS", f.db_bytes}};

        Host clean;
        f.Setup(clean);
        qxtest::FaultEnv counting;
        const Result good = Snap(counting, clean);
        ASSERT_EQ(good.status, 0) << good.err;
        ASSERT_EQ(FilesOf(clean.history()), after);
        counting.LoseUnsynced();
        ASSERT_EQ(FilesOf(clean.history()), after) << "a complete snapshot does not last a crash";
        if (fresh) {
            EXPECT_EQ(counting.calls(qxtest::Call::MakeDir), 1);
        }

        int failures = 0, prunes = 0;
        for (int k = 0; k < qxtest::kCallKinds; k++) {
            const auto kind = static_cast<qxtest::Call>(k);
            for (int n = 1; n <= counting.calls(kind); n++) {
                const std::string label = std::string(qxtest::CallName(kind)) + " " + std::to_string(n);
                Host host;
                f.Setup(host);
                qxtest::FaultEnv env;
                env.FailAt(kind, n);
                const Result run = Snap(env, host);
                ASSERT_TRUE(env.faulted()) << label;
                if (run.status == 0) {
                    // A failure the run passes over: a temporary file it could
                    // not list or remove, which stays for the next run.
                    Files left = FilesOf(host.history());
                    std::erase_if(left, [](const auto& file) { return IsStagedName(file.first, "GT_DWNLD-1993-05-06.DBS"); });
                    EXPECT_EQ(left, after) << label;
                } else if (run.status == 1) {
                    // The prune's failure: the snapshot is written and
                    // told, and so is why the prune failed.
                    prunes++;
                    EXPECT_EQ(qxtest::ReadFile(host.snap("1993-05-06")), f.db_bytes) << label;
                    EXPECT_TRUE(run.out.starts_with("snapshot " + host.snap("1993-05-06") + ": ")) << label << run.out;
                    EXPECT_TRUE(run.err.starts_with("qxdb: ") && run.err.ends_with(": injected failure\n")) << label << run.err;
                } else {
                    failures++;
                    EXPECT_EQ(run.status, 2) << label;
                    EXPECT_TRUE(run.err.starts_with("qxdb: ") && run.err.ends_with(": injected failure\n")) << label << run.err;
                    EXPECT_EQ(run.out, "") << label;
                }
                CheckLeft(f, host, label);
                env.LoseUnsynced();
                CheckLeft(f, host, label + ", after the crash");
                EXPECT_EQ(Snap(DefaultEnv(), host).status, 0) << label;
                EXPECT_EQ(FilesOf(host.history()), after) << label << ": the next snapshot";
            }
        }
        EXPECT_GT(failures, 10);
        EXPECT_EQ(prunes, fresh ? 0 : 2) << "the removal of the old snapshot and the flush after it";

        for (int n = 1; n <= counting.total_calls(); n++) {
            const std::string label = "crash at " + std::to_string(n);
            Host host;
            f.Setup(host);
            qxtest::FaultEnv env;
            env.CrashAt(n);
            Snap(env, host);
            env.LoseUnsynced();
            CheckLeft(f, host, label);
            EXPECT_EQ(Snap(DefaultEnv(), host).status, 0) << label;
            EXPECT_EQ(FilesOf(host.history()), after) << label << ": the next snapshot";
        }
    }
}

// A snapshot is as private as the database it copies, whatever the mode of
// the snapshot it replaces.
TEST(Snapshot, KeepsTheDatabasesPermissionBits) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "no permission bits on this system";
    Host host;
    host.Write({Record("CHESS.ZIP", 3, "05/06/1993")}, 3, 'n');
    qxtest::SetMode(host.db(), 0600);
    ASSERT_EQ(host.Run(Day(1993, 5, 6), {"snapshot"}).status, 0);
    EXPECT_EQ(std::filesystem::status(host.snap("1993-05-06")).permissions(),
              std::filesystem::status(host.db()).permissions());
    qxtest::SetMode(host.snap("1993-05-06"), 0644);
    ASSERT_EQ(host.Run(Day(1993, 5, 6), {"snapshot"}).status, 0);
    EXPECT_EQ(std::filesystem::status(host.snap("1993-05-06")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

namespace {

// The system, but for a removal of one path, which it refuses.
class RefusingRemoval : public qxtest::FaultEnv {
public:
    explicit RefusingRemoval(std::string path) : path_(std::move(path)) {}
    Status Remove(const std::string& path) override {
        if (path == path_)
            return Status::Error(Status::Code::Failed, "Operation not permitted");
        return FaultEnv::Remove(path);
    }

private:
    std::string path_;
};

}  // namespace

// A snapshot is written or not; the prune after it succeeds or fails on
// its own: a snapshot written with a prune that failed is status 1, the
// snapshot kept, every snapshot that could go gone. An entry under a
// snapshot's name that is no regular file is passed over with a warning,
// never removed, never fatal.
TEST(Snapshot, APruneThatFailsKeepsTheSnapshotWithStatusOne) {
    using Err = std::function<std::string(const Host&)>;
    auto passed = [](const char* day) {
        return [day](const Host& h) { return "qxdb: " + h.snap(day) + ": not a regular file, passed over\n"; };
    };
    auto refused = [](const char* day) {
        return [day](const Host& h) { return "qxdb: " + h.snap(day) + ": Operation not permitted\n"; };
    };
    struct Case {
        const char* what;
        const char* planted;  // a directory made under this day's snapshot name, or nullptr
        const char* refused;  // the day whose snapshot cannot be removed, or nullptr
        int fail_flush;       // the directory flush made to fail, 0 for none
        int status;
        std::vector<std::string> removed, left;  // days
        Err err;
    };
    const Case cases[] = {
        {"nothing in the way", nullptr, nullptr, 0, 0, {"1993-05-01", "1993-05-02"}, {"1993-05-06"},
         [](const Host&) { return std::string(); }},
        {"a directory under the name of a snapshot to prune", "1993-05-02", nullptr, 0, 0, {"1993-05-01"},
         {"1993-05-02", "1993-05-06"}, passed("1993-05-02")},
        {"a snapshot that cannot be removed", nullptr, "1993-05-01", 0, 1, {"1993-05-02"},
         {"1993-05-01", "1993-05-06"}, refused("1993-05-01")},
        {"a folder that cannot be flushed after the removals", nullptr, nullptr, 2, 1,
         {"1993-05-01", "1993-05-02"}, {"1993-05-06"},
         [](const Host& h) { return "qxdb: " + h.history() + ": " + qxtest::FaultEnv::kInjected + "\n"; }},
        {"both", "1993-05-02", "1993-05-01", 0, 1, {}, {"1993-05-01", "1993-05-02", "1993-05-06"},
         [&](const Host& h) { return passed("1993-05-02")(h) + refused("1993-05-01")(h); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        host.Write({Record("CHESS.ZIP", 9, "05/06/1993")}, 9);
        ASSERT_TRUE(qxtest::MakeDir(host.history()));
        for (const char* day : {"1993-05-01", "1993-05-02"}) {
            if (c.planted && std::string(day) == c.planted)
                ASSERT_TRUE(qxtest::MakeDir(host.snap(day)));
            else
                qxtest::WriteFile(host.snap(day), qxtest::ReadFile(host.db()));
        }
        RefusingRemoval env(c.refused ? host.snap(c.refused) : "");
        if (c.fail_flush > 0)
            env.FailAt(qxtest::Call::SyncDir, c.fail_flush);
        const Result run = RunOn(env, host.dir.path(), Day(1993, 5, 6),
                                 {"snapshot", "--keep-daily", "1", "--keep-weekly", "0", "--keep-monthly", "0"});
        EXPECT_EQ(run.status, c.status);
        std::string out = "snapshot " + host.snap("1993-05-06") + ": 1 records, 9 downloads\n";
        for (const std::string& day : c.removed)
            out += "removed snapshot " + host.snap(day.c_str()) + "\n";
        EXPECT_EQ(run.out, out);
        EXPECT_EQ(run.err, c.err(host));
        std::vector<std::string> left;
        for (const std::string& day : c.left)
            left.push_back("GT_DWNLD-" + day + ".DBS");
        EXPECT_EQ(qxtest::ListDir(host.history()), left);
        EXPECT_EQ(qxtest::ReadFile(host.snap("1993-05-06")), qxtest::ReadFile(host.db()));
        if (c.planted) {
            EXPECT_TRUE(std::filesystem::is_directory(host.snap(c.planted)));
        }
    }

    // A directory under today's name: no snapshot can be written, which is
    // a failure, and nothing is removed.
    Host host;
    host.Write({Record("CHESS.ZIP", 9, "05/06/1993")}, 9);
    ASSERT_TRUE(qxtest::MakeDir(host.history()));
    ASSERT_TRUE(qxtest::MakeDir(host.snap("1993-05-06")));
    qxtest::WriteFile(host.snap("1993-05-01"), qxtest::ReadFile(host.db()));
    const Result run = host.Run(Day(1993, 5, 6), {"snapshot", "--keep-daily", "1", "--keep-weekly", "0"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(passed("1993-05-06")(host) + "qxdb: " + host.snap("1993-05-06") + ": "))
        << run.err;
    EXPECT_EQ(qxtest::ListDir(host.history()),
              (std::vector<std::string>{"GT_DWNLD-1993-05-01.DBS", "GT_DWNLD-1993-05-06.DBS"}));
    EXPECT_TRUE(std::filesystem::is_directory(host.snap("1993-05-06")));
}

// Every command that reads the history passes over what is no snapshot,
// with the same warning, and goes on as without it.
TEST(History, AnEntryThatIsNoSnapshotIsPassedOverByEveryCommand) {
    Host host;
    ASSERT_TRUE(qxtest::MakeDir(host.history()));
    host.Write({Record("CHESS.ZIP", 3, "05/04/1993")}, 3);
    qxtest::WriteFile(host.snap("1993-05-04"), qxtest::ReadFile(host.db()));
    host.Write({Record("CHESS.ZIP", 9, "05/06/1993")}, 9);
    const std::string page = host.dir.File("page.html");
    const std::vector<std::vector<std::string>> commands = {
        {"history"},
        {"diff", "1993-05-05"},
        {"top", "--period", "7d"},
        {"top", "--movement", "--output", page},
        {"report", "--output", page},
        {"snapshot", "--dry-run"},
    };
    for (const std::vector<std::string>& args : commands) {
        const std::string label = ::testing::PrintToString(args);
        std::filesystem::remove_all(host.snap("1993-05-05"));
        const Result clean = host.Run(Day(1993, 5, 6), args);
        ASSERT_EQ(clean.status, 0) << label << clean.err;
        ASSERT_TRUE(qxtest::MakeDir(host.snap("1993-05-05")));
        const Result run = host.Run(Day(1993, 5, 6), args);
        EXPECT_EQ(run.status, 0) << label;
        EXPECT_EQ(run.out, clean.out) << label;
        EXPECT_EQ(run.err, "qxdb: " + host.snap("1993-05-05") + ": not a regular file, passed over\n") << label;
        EXPECT_TRUE(std::filesystem::is_directory(host.snap("1993-05-05"))) << label;
    }
}

// A snapshot dated after today, which only a clock set wrong takes: the
// next snapshot is refused and told which (--force takes it all the same);
// history, periods, movement, diff and the report leave it out and say so
// once; check warns of it; and retention never removes today's snapshot,
// whatever the keep counts, nor the one to come.
TEST(History, ASnapshotDatedAfterTodayIsRefusedLeftOutAndWarnedOf) {
    Host host;
    ASSERT_TRUE(qxtest::MakeDir(host.history()));
    qxtest::WriteFile(host.snap("1993-05-01"), qxtest::DatabaseBytes(Header("04/01/1993", "05/01/1993", 10, 0, 'y'),
                                                                     {Record("CHESS.ZIP", 10, "05/01/1993")}));
    qxtest::WriteFile(host.snap("1993-05-04"), qxtest::DatabaseBytes(Header("04/01/1993", "05/04/1993", 14, 0, 'y'),
                                                                     {Record("CHESS.ZIP", 14, "05/04/1993")}));
    // Taken while the clock ran fast: read as the newest, today would be a
    // reset, with 3079 downloads running into the future.
    qxtest::WriteFile(host.snap("1993-06-20"), qxtest::DatabaseBytes(Header("04/01/1993", "06/20/1993", 3100, 0, 'y'),
                                                                     {Record("CHESS.ZIP", 3100, "06/20/1993")}));
    host.Write({Record("CHESS.ZIP", 21, "05/06/1993")}, 21);
    const CivilDate today = Day(1993, 5, 6);
    const std::string left_out =
        "qxdb: " + host.snap("1993-06-20") + ": dated 1993-06-20, after today (1993-05-06): left out\n";

    const Result refused = host.Run(today, {"snapshot"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "qxdb: " + host.snap("1993-06-20") +
                               ": dated 1993-06-20, after today (1993-05-06): no snapshot taken (--force takes it "
                               "all the same)\n");
    EXPECT_FALSE(qxtest::FileExists(host.snap("1993-05-06")));

    const Result history = host.Run(today, {"history"});
    EXPECT_EQ(history.status, 0);
    EXPECT_EQ(history.out,
              "Date        Records   Downloads     Since\n"
              "1993-05-01        1          10         -\n"
              "1993-05-04        1          14         4\n");
    EXPECT_EQ(history.err, left_out);
    const std::string page = host.dir.File("report.html");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"top", "--period", "7d", "--format", "json"}, {"top", "--movement", "--format", "json"},
             {"diff", "1993-07-01"}, {"report", "--output", page}}) {
        const Result run = host.Run(today, args);
        EXPECT_EQ(run.status, 0) << args[0];
        EXPECT_EQ(run.err, left_out) << args[0] << ": told once";
    }
    EXPECT_NE(host.Run(today, {"top", "--period", "7d", "--format", "json"})
                  .out.find("\"counted_from\": \"1993-05-02\", \"from_oldest\": true, \"downloads\": 11"),
              std::string::npos);
    EXPECT_NE(host.Run(today, {"diff", "1993-07-01"}).out.find("(the snapshot of 1993-05-04)"), std::string::npos);

    const Result check = host.Run(today, {"check"});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, host.db() + ": no problems found\n");
    EXPECT_EQ(check.err, left_out);

    // Forced, with nothing to keep: today's stays, and so does the one to
    // come; the others go.
    const Result forced = host.Run(today, {"snapshot", "--force", "--keep-daily", "0", "--keep-weekly", "0",
                                           "--keep-monthly", "0"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.err, "");
    EXPECT_EQ(qxtest::ListDir(host.history()),
              (std::vector<std::string>{"GT_DWNLD-1993-05-06.DBS", "GT_DWNLD-1993-06-20.DBS"}));
    // A snapshot of today, retaken, keeps it so.
    EXPECT_EQ(host.Run(today, {"snapshot", "--force", "--keep-daily", "0", "--keep-weekly", "0"}).status, 0);
    EXPECT_EQ(qxtest::ListDir(host.history()),
              (std::vector<std::string>{"GT_DWNLD-1993-05-06.DBS", "GT_DWNLD-1993-06-20.DBS"}));
}

// The days a period counts, pinned: its first day, and the day its
// snapshot (the newest before the first day, else the oldest) counts from.
TEST(TopPeriod, FirstDayAndCountedFromOfEveryKind) {
    const struct {
        const char* period;
        CivilDate today;
        std::vector<const char*> snapshots;
        const char* first_day;
        const char* counted_from;
        bool from_oldest;
    } cases[] = {
        {"7d", Day(2027, 1, 6), {"2026-12-30", "2027-01-02"}, "2026-12-31", "2026-12-31", false},
        {"1d", Day(2027, 1, 6), {"2027-01-05", "2027-01-06"}, "2027-01-06", "2027-01-06", false},
        {"30d", Day(2027, 1, 6), {"2026-12-01", "2026-12-07", "2026-12-20"}, "2026-12-08", "2026-12-08", false},
        // ISO weeks across a year's end: Friday 2027-01-01 is in the week of
        // Monday 2026-12-28, and so is Sunday 2021-01-03 (week 53 of 2020)
        // in the week of 2020-12-28.
        {"week", Day(2027, 1, 1), {"2026-12-27", "2026-12-29"}, "2026-12-28", "2026-12-28", false},
        {"week", Day(2026, 12, 28), {"2026-12-20", "2026-12-26"}, "2026-12-28", "2026-12-27", false},
        {"week", Day(2021, 1, 3), {"2020-12-25"}, "2020-12-28", "2020-12-26", false},
        // Months: February of a leap year, March from its first day (the
        // snapshot of February's last counts), January across the year.
        {"month", Day(2028, 2, 29), {"2028-01-31", "2028-02-10"}, "2028-02-01", "2028-02-01", false},
        {"month", Day(2027, 2, 28), {"2027-02-01"}, "2027-02-01", "2027-02-02", true},
        {"month", Day(2027, 3, 1), {"2027-02-28", "2027-03-01"}, "2027-03-01", "2027-03-01", false},
        {"month", Day(2027, 1, 15), {"2026-12-31"}, "2027-01-01", "2027-01-01", false},
        // since:DATE with a snapshot before it, and without one: then the
        // oldest counts, and the page says so.
        {"since:2027-01-03", Day(2027, 1, 6), {"2027-01-01", "2027-01-04"}, "2027-01-03", "2027-01-02", false},
        {"since:2027-01-03", Day(2027, 1, 6), {"2027-01-04", "2027-01-05"}, "2027-01-03", "2027-01-05", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.period) + " on " + IsoText(c.today));
        Host host;
        ASSERT_TRUE(qxtest::MakeDir(host.history()));
        for (const char* day : c.snapshots)
            qxtest::WriteFile(host.snap(day), qxtest::DatabaseBytes(Header("01/01/2020", "01/01/2020", 0, 0, 'y'), {}));
        host.Write({});
        const Result run = host.Run(c.today, {"top", "--period", c.period, "--format", "json"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("\"first_day\": \"") + c.first_day + "\", \"counted_from\": \"" +
                               c.counted_from + "\", \"from_oldest\": " + (c.from_oldest ? "true" : "false")),
                  std::string::npos)
            << run.out;
        // The same from the units that decide it.
        std::vector<Snapshot> snaps;
        for (const char* day : c.snapshots)
            snaps.push_back({*ParseIsoDate(day), DayNumber(*ParseIsoDate(day)), ""});
        const std::optional<PeriodSpec> spec = [&]() -> std::optional<PeriodSpec> {
            const std::string p = c.period;
            if (p == "week")
                return PeriodSpec{PeriodSpec::Kind::Week, 0, {}};
            if (p == "month")
                return PeriodSpec{PeriodSpec::Kind::Month, 0, {}};
            if (p.starts_with("since:"))
                return PeriodSpec{PeriodSpec::Kind::Since, 0, *ParseIsoDate(p.substr(6))};
            return PeriodSpec{PeriodSpec::Kind::Days, std::stoll(p), {}};
        }();
        const long first = PeriodFirstDay(*spec, c.today);
        EXPECT_EQ(IsoText(DateOfDay(first)), c.first_day);
        EXPECT_EQ(IsoText(DateOfDay(PeriodBase(snaps, first)->number + 1)), c.counted_from);
    }
}

// A directory flush that fails, at each place a snapshot or an edit flushes
// one: each is told with its reason, and the exit status says what is in
// place: the new file, its directory not flushed (the command's own
// status), the old file (2), or the old file put back into a directory
// that could not be flushed either, so that nothing is certain (1).
TEST(History, AFailedDirectoryFlushAtEachPlaceIsToldWithItsReason) {
    const std::string injected = qxtest::FaultEnv::kInjected;
    struct Case {
        const char* what;
        bool history;     // the history folder is there, with a snapshot
        bool journal;     // and the database has an edit journal
        std::vector<std::string> args;
        std::vector<std::pair<qxtest::Call, int>> fail;
        bool every_flush = false;
        int status;
        std::function<std::string(const Host&)> err;
        bool snapshot_today = false;  // today's snapshot is there already
    };
    const Case cases[] = {
        {"the folder made for the first snapshot: its parent", false, false, {"snapshot"},
         {{qxtest::Call::SyncDir, 1}}, false, 0,
         [&](const Host& h) { return "qxdb: " + h.history() + ": written, but its directory could not be flushed: " + injected + "\n"; }},
        {"the folder of the snapshot, the old one put back", true, false, {"snapshot"}, {{qxtest::Call::SyncDir, 1}},
         false, 2, [&](const Host& h) { return "qxdb: " + h.snap("1993-05-06") + ": " + injected + "\n"; }, true},
        {"the folder of the snapshot, the old one put back but not flushed", true, false, {"snapshot"}, {}, true, 1,
         [&](const Host& h) {
             return "qxdb: " + h.snap("1993-05-06") + ": " + injected + "\nqxdb: " + h.snap("1993-05-06") +
                    ": put back, but its directory could not be flushed: " + injected +
                    " (a crash may still bring back the new file)\n";
         },
         true},
        {"the folder of the snapshot, no old one to put back", true, false, {"snapshot"}, {{qxtest::Call::SyncDir, 1}},
         false, 0,
         [&](const Host& h) {
             return "qxdb: " + h.snap("1993-05-06") + ": written, but its directory could not be flushed: " + injected + "\n";
         }},
        {"retention", true, false, {"snapshot", "--keep-daily", "1", "--keep-weekly", "0", "--keep-monthly", "0"},
         {{qxtest::Call::SyncDir, 2}}, false, 1, [&](const Host& h) { return "qxdb: " + h.history() + ": " + injected + "\n"; }},
        {"the backup's, the old files put back", false, false, {"reset"}, {{qxtest::Call::SyncDir, 1}}, false, 2,
         [&](const Host& h) { return "qxdb: " + h.db() + ": " + injected + "\n"; }},
        {"the backup's, put back but not flushed", false, false, {"reset"}, {}, true, 1,
         [&](const Host& h) {
             return "qxdb: " + h.db() + ": " + injected + "\nqxdb: " + h.db() +
                    ": put back, but its directory could not be flushed: " + injected +
                    " (a crash may still bring back the new file)\n";
         }},
        {"the journal's folder, as it is written", true, false, {"set", "CHESS.ZIP", "1"}, {{qxtest::Call::SyncDir, 1}},
         false, 2, [&](const Host& h) { return "qxdb: " + JoinPath(h.history(), "GT_DWNLD.DBS.journal") + ": " + injected + "\n"; }},
        {"the edit's record", true, false, {"set", "CHESS.ZIP", "1"}, {{qxtest::Call::SyncDir, 2}}, false, 2,
         [&](const Host& h) { return "qxdb: " + h.db() + ": " + injected + "\n"; }},
        {"the database's folder, the edit in place", true, false, {"set", "CHESS.ZIP", "1"}, {{qxtest::Call::SyncDir, 3}},
         false, 0,
         [&](const Host& h) { return "qxdb: " + h.db() + ": written, but its directory could not be flushed: " + injected + "\n"; }},
        {"the journal's folder, the edit in place", true, false, {"set", "CHESS.ZIP", "1"}, {{qxtest::Call::SyncDir, 4}},
         false, 0,
         [&](const Host& h) {
             return "qxdb: " + JoinPath(h.history(), "GT_DWNLD.DBS.journal") + ": not known to be in place: " + injected +
                    " (the next run that holds the database puts it there)\n";
         }},
        {"the record of the snapshot with the journal", true, true, {"snapshot"}, {{qxtest::Call::SyncDir, 3}}, false,
         2, [&](const Host& h) { return "qxdb: " + h.snap("1993-05-06") + ": " + injected + "\n"; }},
        {"the snapshot's folder with the journal", true, true, {"snapshot"}, {{qxtest::Call::SyncDir, 4}}, false, 0,
         [&](const Host& h) {
             return "qxdb: " + h.snap("1993-05-06") + ": written, but its directory could not be flushed: " + injected + "\n";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        host.Write({Record("CHESS.ZIP", 9, "05/06/1993")}, 9);
        if (c.history) {
            ASSERT_TRUE(qxtest::MakeDir(host.history()));
            qxtest::WriteFile(host.snap("1993-05-01"), qxtest::ReadFile(host.db()));
        }
        if (c.snapshot_today)
            qxtest::WriteFile(host.snap("1993-05-06"), "an older snapshot of today");
        if (c.journal) {
            ASSERT_EQ(host.Run(Day(1993, 5, 5), {"set", "CHESS.ZIP", "8"}).status, 0);
        }
        qxtest::FaultEnv env;
        for (const auto& [kind, n] : c.fail)
            env.FailAt(kind, n);
        if (c.every_flush)
            env.FailEvery(qxtest::Call::SyncDir);
        const Result run = RunOn(env, host.dir.path(), Day(1993, 5, 6), c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.err, c.err(host));
    }
}
