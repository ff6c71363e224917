// The edit journal beside the snapshots, and what the history makes of it:
// downloads are what a count added, never what an edit moved. Each edit
// kind over a week whose snapshot it follows (the phantom downloads of an
// edit taken for a week's), and over one that a snapshot taken after it
// begins; the journal's text; the names a merge or a rename carries; the
// pruning with the snapshots; and a crash or a failure at every call of an
// edit and of a snapshot, after which the database and the journal agree.
#include "journal.h"

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "dates.h"
#include "dbrun.h"
#include "faultenv.h"
#include "history.h"
#include "periods.h"
#include "replacement.h"
#include "runs.h"
#include "testutil.h"

using namespace qx;
using qxtest::Header;
using qxtest::Record;

namespace {

struct Result {
    int status;
    std::string out, err;
};

CivilDate Day(int y, int m, int d) {
    return {y, m, d};
}

// A board of one node counted on days of the test's choosing.
struct Board {
    qxtest::TempDir dir;
    std::string db() const { return dir.File("GT_DWNLD.DBS"); }
    std::string history() const { return dir.File("history"); }
    std::string journal() const { return JoinPath(history(), "GT_DWNLD.DBS.journal"); }
    std::string snap(const char* iso) const { return JoinPath(history(), std::string("GT_DWNLD-") + iso + ".DBS"); }

    Result Run(Env& sys, const CivilDate& day, const std::vector<std::string>& args) const {
        std::ostringstream out, err;
        const int status = RunDb({{sys, dir.path().c_str(), day, out}, err}, args);
        return {status, out.str(), err.str()};
    }
    Result Run(const CivilDate& day, const std::vector<std::string>& args) const {
        return Run(DefaultEnv(), day, args);
    }
    // Counts a transfer list of the downloads named, each as often as
    // given, as qxcount does.
    void Count(const CivilDate& day, const std::vector<std::pair<const char*, int>>& downloads) const {
        std::string list;
        for (const auto& [name, times] : downloads) {
            for (int i = 0; i < times; i++)
                list += qxtest::XmitText('0', '0', std::string("C:\\FILES\\") + name) + "\r\n";
        }
        qxtest::WriteFile(dir.File("GT_XMIT.LST"), list);
        std::ostringstream console;
        ASSERT_EQ(RunCount({DefaultEnv(), dir.path().c_str(), day, console}), 0) << console.str();
    }
};

// A page of top --format json: the period's downloads and each row's.
struct Rows {
    std::int64_t period = -1;
    std::map<std::string, int> counts;
};

Rows ParseRows(const std::string& json) {
    Rows rows;
    std::smatch m;
    if (std::regex_search(json, m, std::regex("\"period\": \\{[^}]*\"downloads\": (\\d+)")))
        rows.period = std::stoll(m[1]);
    const std::regex row("\"name\": \"([^\"]*)\", \"count\": (-?\\d+)");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), row); it != std::sregex_iterator(); ++it)
        rows.counts[(*it)[1]] = std::stoi((*it)[2]);
    return rows;
}

std::string Describe(const Rows& rows) {
    std::string text = "period " + std::to_string(rows.period) + ":";
    for (const auto& [name, count] : rows.counts)
        text += " " + name + "=" + std::to_string(count);
    return text;
}

Rows Top(const Board& board, const CivilDate& day, const std::string& period) {
    const Result run = board.Run(day, {"top", "--period", period, "--top", "50", "--format", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    return ParseRows(run.out);
}

}  // namespace

// The example of the README, as a new user tried it: 50 downloads of
// TOOL10.ZIP and one of TOOL20.ZIP counted and snapshotted on 2027-01-03,
// then the two merged on 2027-01-05. This week (from Monday 01-04) nothing
// was downloaded: no row, a period of 0.
TEST(Journal, AMergeIsNoDownloadOfTheWeek) {
    Board board;
    board.Count(Day(2027, 1, 3), {{"TOOL10.ZIP", 50}, {"TOOL20.ZIP", 1}});
    ASSERT_EQ(board.Run(Day(2027, 1, 3), {"snapshot"}).status, 0);
    const Result merged = board.Run(Day(2027, 1, 5), {"rename", "--merge", "TOOL10.ZIP", "TOOL20.ZIP"});
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(Describe(Top(board, Day(2027, 1, 5), "week")), "period 0:");
    const Result page = board.Run(Day(2027, 1, 5), {"top", "--period", "week", "--format", "cp437"});
    EXPECT_EQ(page.out.find("TOOL20.ZIP"), std::string::npos) << page.out;
    EXPECT_NE(page.out.find("Period Dl= 0 "), std::string::npos);
    EXPECT_NE(page.out.find("Counted from 01/04/2027"), std::string::npos);
    // Two downloads of the merged name afterwards are its week, and only
    // they.
    board.Count(Day(2027, 1, 6), {{"TOOL20.ZIP", 2}});
    EXPECT_EQ(Describe(Top(board, Day(2027, 1, 6), "week")), "period 2: TOOL20.ZIP=2");
    EXPECT_EQ(qxtest::ReadFile(board.journal()),
              "qxdb edit journal 1\n"
              "edit 2027-01-05 merge\n"
              "merged TOOL10.ZIP TOOL20.ZIP 50 1 51\n");
}

namespace {

// One edit kind over a week: counted on Sunday 2027-01-03 and snapshotted,
// counted on Monday (the week's first day), edited on Tuesday, counted on
// Wednesday. Each edit sees TOOL10.ZIP 53, TOOL20.ZIP 1 and CHESS.ZIP 7;
// the week counted TOOL10.ZIP 3 and CHESS.ZIP 2 before it, TOOL20.ZIP 2,
// CHESS.ZIP 1 and NEW.ZIP 1 after: 9 downloads. The rows expected are
// written as Describe writes them.
struct EditCase {
    const char* what;
    std::vector<std::string> args;
    const char* week;   // the week's rows, counted from the snapshot of Sunday
    const char* after;  // since Wednesday, from a snapshot taken after the edit
    const char* import = nullptr;  // the file the edit imports
    bool duplicate = false;        // the database holds CHESS.ZIP twice from the start
};

constexpr const char* kCounted = "period 9: CHESS.ZIP=3 NEW.ZIP=1 TOOL10.ZIP=3 TOOL20.ZIP=2";
constexpr const char* kAfterEdit = "period 4: CHESS.ZIP=1 NEW.ZIP=1 TOOL20.ZIP=2";

void Week(const Board& board, const EditCase& c, bool snapshot_after) {
    if (c.duplicate) {
        qxtest::WriteFile(board.db(), qxtest::DatabaseBytes(Header("01/01/2027", "01/01/2027", 4, 0, 'y'),
                                                            {Record("CHESS.ZIP", 0, "01/01/2027"),
                                                             Record("CHESS.ZIP", 4, "01/01/2027")}));
    }
    board.Count(Day(2027, 1, 3), {{"TOOL10.ZIP", 50}, {"TOOL20.ZIP", 1}, {"CHESS.ZIP", 5}});
    ASSERT_EQ(board.Run(Day(2027, 1, 3), {"snapshot"}).status, 0);
    board.Count(Day(2027, 1, 4), {{"TOOL10.ZIP", 3}, {"CHESS.ZIP", 2}});
    if (c.import)
        qxtest::WriteFile(board.dir.File("edited.csv"), c.import);
    std::vector<std::string> args = c.args;
    if (c.import)
        args.push_back(board.dir.File("edited.csv"));
    const Result edit = board.Run(Day(2027, 1, 5), args);
    ASSERT_EQ(edit.status, 0) << edit.err << edit.out;
    if (snapshot_after) {
        ASSERT_EQ(board.Run(Day(2027, 1, 5), {"snapshot"}).status, 0);
    }
    board.Count(Day(2027, 1, 6), {{"TOOL20.ZIP", 2}, {"CHESS.ZIP", 1}, {"NEW.ZIP", 1}});
}

}  // namespace

// Every edit kind in a week: the week's rows are what was counted in it,
// never more than the week's total, whatever the edit moved; a week that a
// snapshot taken after the edit begins counts what came after, and the
// week before it still counts through that snapshot.
TEST(Journal, NoEditKindAddsToAPeriodOrTakesFromIt) {
    const EditCase cases[] = {
        {"merge", {"rename", "--merge", "TOOL10.ZIP", "TOOL20.ZIP"}, "period 9: CHESS.ZIP=3 NEW.ZIP=1 TOOL20.ZIP=5",
         kAfterEdit},
        {"rename", {"rename", "TOOL10.ZIP", "TOOL30.ZIP"}, "period 9: CHESS.ZIP=3 NEW.ZIP=1 TOOL20.ZIP=2 TOOL30.ZIP=3",
         kAfterEdit},
        {"set lower", {"set", "CHESS.ZIP", "1"}, kCounted, kAfterEdit},
        {"set higher", {"set", "CHESS.ZIP", "100"}, kCounted, kAfterEdit},
        {"set +N", {"set", "CHESS.ZIP", "+10"}, kCounted, kAfterEdit},
        {"set -N", {"set", "TOOL10.ZIP", "-50"}, kCounted, kAfterEdit},
        {"set --create", {"set", "GHOST.ZIP", "40", "--create"}, kCounted, kAfterEdit},
        {"remove", {"remove", "TOOL10.ZIP"}, "period 9: CHESS.ZIP=3 NEW.ZIP=1 TOOL20.ZIP=2", kAfterEdit},
        // TOOL20.ZIP is counted again after it went.
        {"remove by pattern", {"remove", "TOOL*"}, "period 9: CHESS.ZIP=3 NEW.ZIP=1 TOOL20.ZIP=2", kAfterEdit},
        {"reset", {"reset"}, "period 9: CHESS.ZIP=1 NEW.ZIP=1 TOOL20.ZIP=2", kAfterEdit},
        {"reset --keep-names", {"reset", "--keep-names"}, kCounted, kAfterEdit},
        {"import", {"import"}, "period 9: CHESS.ZIP=3 NEW.ZIP=1 TOOL20.ZIP=2", kAfterEdit,
         "name,count,last_download\r\nTOOL20.ZIP,1,2027-01-03\r\nCHESS.ZIP,20,2027-01-04\r\nGHOST.ZIP,40,2027-01-05\r\n"},
        {"import --update", {"import", "--update"}, kCounted, kAfterEdit,
         "name,count,last_download\r\nCHESS.ZIP,20,2027-01-04\r\nGHOST.ZIP,40,2027-01-05\r\n"},
        {"repair", {"repair"}, kCounted, kAfterEdit, nullptr, true},
        {"header --downloads", {"header", "--downloads", "1000"}, kCounted, kAfterEdit},
        {"header --cdrom", {"header", "--cdrom", "7"}, kCounted, kAfterEdit},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool snapshot_after : {false, true}) {
            SCOPED_TRACE(snapshot_after ? "a snapshot after the edit" : "no snapshot after the edit");
            Board board;
            Week(board, c, snapshot_after);
            const Rows week = Top(board, Day(2027, 1, 6), "week");
            EXPECT_EQ(Describe(week), c.week);
            for (const auto& [name, count] : week.counts)
                EXPECT_LE(count, week.period) << name << " above the period's total";
            // Counted from the snapshot of Sunday, the last 7 days are the
            // week.
            EXPECT_EQ(Describe(Top(board, Day(2027, 1, 6), "7d")), c.week);
            if (snapshot_after) {
                EXPECT_EQ(Describe(Top(board, Day(2027, 1, 6), "since:2027-01-06")), c.after);
                // The history's downloads between the two snapshots take
                // out the total the edit moved: the 5 of Monday.
                const Result history = board.Run(Day(2027, 1, 6), {"history", "--format", "csv"});
                EXPECT_NE(history.out.find(",5\r\n"), std::string::npos) << history.out;
            }
        }
    }
}

// diff tells an edit apart from downloads: the names an edit touched are
// rows of their own ("edited") with what was counted besides, the totals
// between are the downloads counted, and each edit is told with its day,
// its names and the counts it moved.
TEST(Journal, DiffTellsEditsApartFromDownloads) {
    Board board;
    Week(board, {"merge", {"rename", "--merge", "TOOL10.ZIP", "TOOL20.ZIP"}, "", ""}, false);
    ASSERT_EQ(board.Run(Day(2027, 1, 6), {"set", "CHESS.ZIP", "1"}).status, 0);
    const Result text = board.Run(Day(2027, 1, 6), {"diff", "2027-01-03"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "Name             Old     New  Downloads  Change\n"
              "TOOL20.ZIP         1      56          5  edited\n"
              "CHESS.ZIP          5       1          3  edited\n"
              "NEW.ZIP            -       1          1  new\n"
              "TOOL10.ZIP        50       -          -  edited\n"
              "\n"
              "old      " + board.snap("2027-01-03") + " (the snapshot of 2027-01-03): 3 records, 56 downloads, 0 CD-ROM transfers\n"
              "new      " + board.db() + ": 3 records, 65 downloads, 0 CD-ROM transfers\n"
              "between  9 downloads, 0 CD-ROM transfers\n"
              "edit     2027-01-05 merge TOOL10.ZIP, TOOL20.ZIP: 53 counts moved\n"
              "edit     2027-01-06 set CHESS.ZIP: 7 counts moved\n");
    const Result json = board.Run(Day(2027, 1, 6), {"diff", "2027-01-03", "--format", "json"});
    EXPECT_NE(json.out.find("\"between\": {\"downloads\": 9, \"cdrom\": 0}, \"edits\": [{\"date\": \"2027-01-05\", "
                            "\"edit\": \"merge\", \"names\": [\"TOOL10.ZIP\", \"TOOL20.ZIP\"], \"moved\": 53}, "
                            "{\"date\": \"2027-01-06\", \"edit\": \"set\", \"names\": [\"CHESS.ZIP\"], \"moved\": 7}]"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"name\": \"TOOL20.ZIP\", \"old\": 1, \"new\": 56, \"downloads\": 5, \"change\": \"edited\"}"),
              std::string::npos);
    const Result csv = board.Run(Day(2027, 1, 6), {"diff", "2027-01-03", "--format", "csv"});
    EXPECT_NE(csv.out.find("TOOL10.ZIP,50,,,edited\r\n,56,65,9,total-downloads\r\n"), std::string::npos) << csv.out;
    // Two files given as files are compared as they are.
    const Result files = board.Run(Day(2027, 1, 6), {"diff", board.snap("2027-01-03"), board.dir.File("GT_DWNLD.DBS.bak")});
    EXPECT_EQ(files.out.find("edited"), std::string::npos) << files.out;
}

// A count of a board's log between two snapshots is downloads, as a count
// of the transfer list is: the period and diff take it in whole, beside an
// edit of the same week that they take out; the count is no edit of the
// journal.
TEST(Journal, ABoardLogCountedBetweenSnapshotsIsDownloads) {
    Board board;
    board.Count(Day(2027, 1, 3), {{"TOOL10.ZIP", 50}, {"TOOL20.ZIP", 1}});
    ASSERT_EQ(board.Run(Day(2027, 1, 3), {"snapshot"}).status, 0);
    ASSERT_EQ(board.Run(Day(2027, 1, 4), {"rename", "--merge", "TOOL10.ZIP", "TOOL20.ZIP"}).status, 0);
    const std::string log = board.dir.File("node1.log");
    qxtest::WriteFile(log, "Jan 05 2027 09:00 Downloaded: TOOL20.ZIP\n"
                           "Jan 05 2027 09:01 Download: NEW.ZIP FAILED\n"
                           "Jan 05 2027 09:02 Downloaded: NEW.ZIP\n"
                           "Jan 05 2027 09:03 Downloaded: TOOL20.ZIP\n");
    const std::string journal = qxtest::ReadFile(board.journal());
    const Result count = board.Run(Day(2027, 1, 5), {"count", "--from", "mystic", log});
    ASSERT_EQ(count.status, 0) << count.err;
    EXPECT_EQ(qxtest::ReadFile(board.journal()), journal) << "the count is in the journal";
    ASSERT_EQ(board.Run(Day(2027, 1, 6), {"snapshot"}).status, 0);

    const Rows week = Top(board, Day(2027, 1, 6), "week");
    EXPECT_EQ(week.period, 3) << Describe(week);
    EXPECT_EQ(week.counts, (std::map<std::string, int>{{"TOOL20.ZIP", 2}, {"NEW.ZIP", 1}})) << Describe(week);
    const Result diff = board.Run(Day(2027, 1, 6), {"diff", "2027-01-03", "2027-01-06"});
    EXPECT_EQ(diff.status, 0) << diff.err;
    EXPECT_NE(diff.out.find("TOOL20.ZIP         1      53          2  edited\n"), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find("NEW.ZIP            -       1          1  new\n"), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find("between  3 downloads, 0 CD-ROM transfers\n"
                            "edit     2027-01-04 merge TOOL10.ZIP, TOOL20.ZIP: 50 counts moved\n"),
              std::string::npos)
        << diff.out;
    EXPECT_EQ(diff.out.find("edit     2027-01-05"), std::string::npos) << diff.out;
}

// Movement follows a name an edit renamed: the file is where it was, not
// new; a name an edit removed is no more on the earlier page.
TEST(Journal, MovementFollowsARenamedName) {
    Board board;
    board.Count(Day(2027, 1, 4), {{"OLDNAME.ZIP", 9}, {"OTHER.ZIP", 5}, {"GONE.ZIP", 7}});
    ASSERT_EQ(board.Run(Day(2027, 1, 4), {"snapshot"}).status, 0);
    ASSERT_EQ(board.Run(Day(2027, 1, 5), {"rename", "OLDNAME.ZIP", "NEWNAME.ZIP"}).status, 0);
    ASSERT_EQ(board.Run(Day(2027, 1, 5), {"remove", "GONE.ZIP"}).status, 0);
    board.Count(Day(2027, 1, 5), {{"GONE.ZIP", 1}});
    const Result run = board.Run(Day(2027, 1, 5), {"top", "--movement", "--format", "json"});
    EXPECT_NE(run.out.find("\"name\": \"NEWNAME.ZIP\", \"count\": 9, \"last_download\": \"2027-01-04\", "
                           "\"movement\": \"same\", \"places\": 0, \"previous_rank\": 1}"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"name\": \"GONE.ZIP\", \"count\": 1, \"last_download\": \"2027-01-05\", \"movement\": \"new\""),
              std::string::npos)
        << run.out;
}

// The journal's text: each kind of line, a name of any bytes written so
// that it comes back the same, and a line that is none told with its
// number.
TEST(JournalText, ComesBackAsWrittenAndTellsABadLine) {
    Journal journal;
    FileName odd = MakeFileName("A B%\x01\xFF");
    journal.items.push_back({Day(1993, 5, 1), {}});
    JournalEntry edit{Day(1993, 5, 2), "merge", {}};
    edit.lines.push_back({JournalLine::Kind::Merged, MakeFileName("X.ZIP"), MakeFileName("Y.ZIP"), 5, 7, 2});
    edit.lines.push_back({JournalLine::Kind::Moved, odd, {}, std::nullopt, 3});
    edit.lines.push_back({JournalLine::Kind::Moved, MakeFileName(""), {}, 4, std::nullopt});
    edit.lines.push_back({JournalLine::Kind::Renamed, MakeFileName("R.ZIP"), MakeFileName("S.ZIP"), std::nullopt, 9});
    edit.lines.push_back({JournalLine::Kind::Downloads, {}, {}, 100, 120});
    edit.lines.push_back({JournalLine::Kind::Cdroms, {}, {}, 3, 0});
    journal.items.push_back({std::nullopt, edit});
    const std::string text = JournalText(journal);
    EXPECT_EQ(text,
              "qxdb edit journal 1\n"
              "snapshot 1993-05-01\n"
              "edit 1993-05-02 merge\n"
              "merged X.ZIP Y.ZIP 5 2 7\n"
              "moved A%20B%25%01%FF - 3\n"
              "moved %20 4 -\n"
              "renamed R.ZIP S.ZIP 9\n"
              "downloads 100 120\n"
              "cdrom 3 0\n");
    Journal back;
    std::uint64_t bad = 0;
    ASSERT_TRUE(ParseJournal(text, back, bad));
    EXPECT_EQ(JournalText(back), text);
    EXPECT_EQ(back.items[1].edit.lines[1].name, odd);

    const struct {
        std::string text;
        std::uint64_t line;
    } bads[] = {
        {"", 1},
        {"qxdb edit journal 2\n", 1},
        {"qxdb edit journal 1\nmoved A.ZIP 1 2\n", 2},  // a line of no edit
        {"qxdb edit journal 1\nedit 1993-05-02 paint\n", 2},
        {"qxdb edit journal 1\nedit 1993-02-30 set\n", 2},
        {"qxdb edit journal 1\nedit 1993-05-02 set\nmoved A.ZIP - -\n", 3},
        {"qxdb edit journal 1\nedit 1993-05-02 set\nmoved ABCDEFGHIJKLM 1 2\n", 3},
        {"qxdb edit journal 1\nedit 1993-05-02 set\nmoved A%G1 1 2\n", 3},
        {"qxdb edit journal 1\nedit 1993-05-02 set\nmoved A.ZIP 1 2", 3},  // cut short
        {"qxdb edit journal 1\nsnapshot 1993-05-02\nmoved A.ZIP 1 2\n", 3},
    };
    for (const auto& b : bads) {
        SCOPED_TRACE(b.text);
        EXPECT_FALSE(ParseJournal(b.text, back, bad));
        EXPECT_EQ(bad, b.line);
    }
    // A journal that is none stops every command that would compare across
    // it, with the line.
    Board board;
    board.Count(Day(1993, 5, 1), {{"A.ZIP", 1}});
    ASSERT_EQ(board.Run(Day(1993, 5, 1), {"snapshot"}).status, 0);
    qxtest::WriteFile(board.journal(), "qxdb edit journal 1\nmoved A.ZIP 1 2\n");
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"top", "--period", "7d"}, {"history"}, {"diff", "1993-05-01"},
                                               {"set", "A.ZIP", "5"}, {"snapshot"}}) {
        const Result run = board.Run(Day(1993, 5, 2), args);
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.err, "qxdb: " + board.journal() + ":2: not a line of an edit journal\n") << args[0];
    }
}

// What the edits between two versions carry name by name: a chain of
// renames, a merge of a renamed name, a name removed and counted again.
TEST(JournalMoves, NamesCarryTheCountsOfTheNamesTheyCameFrom) {
    auto name = [](const char* n) { return MakeFileName(n); };
    JournalEntry one{Day(1993, 5, 2), "rename", {}}, two{Day(1993, 5, 3), "merge", {}},
        three{Day(1993, 5, 4), "remove", {}}, four{Day(1993, 5, 4), "set", {}};
    one.lines.push_back({JournalLine::Kind::Renamed, name("A.ZIP"), name("B.ZIP"), std::nullopt, 10});
    two.lines.push_back({JournalLine::Kind::Merged, name("B.ZIP"), name("C.ZIP"), 12, 30, 20});
    two.lines.push_back({JournalLine::Kind::Moved, name("C.ZIP"), {}, 32, 32767});
    three.lines.push_back({JournalLine::Kind::Moved, name("D.ZIP"), {}, 4, std::nullopt});
    four.lines.push_back({JournalLine::Kind::Moved, name("E.ZIP"), {}, std::nullopt, 6});
    four.lines.push_back({JournalLine::Kind::Downloads, {}, {}, 50, 60});
    const Moves moves({&one, &two, &three, &four});
    EXPECT_EQ(moves.After(name("A.ZIP")), name("C.ZIP"));
    EXPECT_EQ(moves.After(name("C.ZIP")), name("C.ZIP"));
    EXPECT_EQ(moves.After(name("D.ZIP")), std::nullopt);
    EXPECT_EQ(moves.After(name("F.ZIP")), name("F.ZIP"));
    EXPECT_EQ(moves.Origins(name("C.ZIP")), (std::vector<FileName>{name("C.ZIP"), name("A.ZIP")}));
    EXPECT_FALSE(moves.Touched(name("F.ZIP")));
    EXPECT_EQ(moves.downloads(), 10);
    // E.ZIP was added with 6: its count then is 6, whatever the older
    // version held; D.ZIP counted again after its removal starts from 0.
    EXPECT_EQ(moves.Then(name("E.ZIP"), 100), 6);
    EXPECT_EQ(moves.Then(name("D.ZIP"), 4), 0);
    EXPECT_EQ(moves.Then(name("F.ZIP"), 8), 8);
}

// A snapshot marks its place in the journal and prunes what no snapshot in
// the folder compares across: the marks of snapshots that are gone, and
// the edits every snapshot follows. A journal left with no edit goes.
TEST(JournalPrune, WhatEverySnapshotFollowsGoes) {
    auto edit = [](int day) {
        JournalItem item{std::nullopt, {Day(1993, 5, day), "set", {}}};
        item.edit.lines.push_back({JournalLine::Kind::Downloads, {}, {}, 1, 2});
        return item;
    };
    auto mark = [](int day) { return JournalItem{Day(1993, 5, day), {}}; };
    auto days = [](const Journal& j) {
        std::string text;
        for (const JournalItem& item : j.items)
            text += (item.snapshot ? "s" + std::to_string(item.snapshot->day) : "e" + std::to_string(item.edit.day.day)) + " ";
        return text;
    };
    Journal journal;
    journal.items = {edit(1), mark(2), edit(3), mark(4), mark(4), edit(5), mark(6)};
    // Snapshots of the 2nd (before its mark: none older), 4th and 6th; a
    // snapshot of the 7th now.
    EXPECT_EQ(days(WithSnapshot(journal, Day(1993, 5, 7), {Day(1993, 5, 2), Day(1993, 5, 4), Day(1993, 5, 6)})),
              "s2 e3 s4 e5 s6 s7 ");
    // Without the 2nd's snapshot, the edit of the 3rd is inside every one.
    EXPECT_EQ(days(WithSnapshot(journal, Day(1993, 5, 7), {Day(1993, 5, 4), Day(1993, 5, 6)})), "s4 e5 s6 s7 ");
    // A snapshot without a mark came before every edit: all stay.
    EXPECT_EQ(days(WithSnapshot(journal, Day(1993, 5, 7), {Day(1993, 4, 30), Day(1993, 5, 6)})), "e1 e3 e5 s6 s7 ");
    const Journal none = WithSnapshot(journal, Day(1993, 5, 7), {Day(1993, 5, 6)});
    EXPECT_FALSE(none.HasEdits());

    // Through the command: the journal goes once the snapshots are all
    // after the edit.
    Board board;
    board.Count(Day(1993, 5, 1), {{"A.ZIP", 3}});
    ASSERT_EQ(board.Run(Day(1993, 5, 1), {"snapshot"}).status, 0);
    ASSERT_EQ(board.Run(Day(1993, 5, 2), {"set", "A.ZIP", "1"}).status, 0);
    const std::vector<std::string> keep_one = {"snapshot", "--keep-daily", "1", "--keep-weekly", "0", "--keep-monthly", "0"};
    ASSERT_EQ(board.Run(Day(1993, 5, 3), keep_one).status, 0);
    EXPECT_EQ(qxtest::ReadFile(board.journal()),
              "qxdb edit journal 1\nedit 1993-05-02 set\nmoved A.ZIP 3 1\nsnapshot 1993-05-03\n");
    ASSERT_EQ(board.Run(Day(1993, 5, 4), keep_one).status, 0);
    EXPECT_FALSE(qxtest::FileExists(board.journal()));
    EXPECT_EQ(qxtest::ListDir(board.history()), std::vector<std::string>{"GT_DWNLD-1993-05-04.DBS"});
    // No snapshot, no journal: nothing would compare across the edit.
    Board fresh;
    fresh.Count(Day(1993, 5, 1), {{"A.ZIP", 3}});
    ASSERT_EQ(fresh.Run(Day(1993, 5, 2), {"set", "A.ZIP", "1"}).status, 0);
    EXPECT_FALSE(qxtest::FileExists(fresh.history()));
}

namespace {

// What a reader of the history sees: the week's page, the snapshots, and
// the journal as the commands read it.
std::string Seen(const Board& board) {
    const Result top = board.Run(Day(2027, 1, 6), {"top", "--period", "week", "--format", "json"});
    Journal journal;
    std::string text = ReadJournal(DefaultEnv(), board.db(), board.history(), journal) ? "unreadable journal"
                                                                                       : JournalText(journal);
    std::vector<Snapshot> snaps;
    FolderNotes notes;
    (void)FindSnapshots(DefaultEnv(), board.db(), "", Day(2027, 1, 6), snaps, notes);
    for (const Snapshot& snap : snaps)
        text += BaseName(snap.path) + " " + std::to_string(qxtest::ReadFile(snap.path).size()) + "\n";
    return std::to_string(top.status) + top.out + top.err + "\n" + text + qxtest::ReadFile(board.db());
}

// The next run that holds the database finishes what a crash stopped.
void Settle(const Board& board) {
    Replacement next(DefaultEnv());
    EXPECT_TRUE(next.Hold(board.db(), false).ok());
}

// The temporary files the folders hold.
std::vector<std::string> Staged(const Board& board) {
    std::vector<std::string> names;
    for (const std::string& dir : {board.dir.path(), board.history()}) {
        for (const std::string& name : qxtest::ListDir(dir)) {
            if (name.find(".qx-") != std::string::npos)
                names.push_back(name);
        }
    }
    return names;
}

// Every call of a run made to fail in turn, and a crash at every call: what
// a reader sees is the state before or after, the next hold leaves it so
// (a crash after the record of the commit is on the disk: after), and no
// temporary file is left once the next run of the same kind is done.
void EveryFaultAgrees(const std::function<void(const Board&)>& setup, const std::vector<std::string>& args) {
    std::string before, after;
    int total = 0;
    int calls[qxtest::kCallKinds] = {};
    {
        Board board;
        setup(board);
        before = Seen(board);
        qxtest::FaultEnv counting;
        const Result run = board.Run(counting, Day(2027, 1, 6), args);
        ASSERT_EQ(run.status, 0) << run.err;
        after = Seen(board);
        ASSERT_NE(before, after);
        total = counting.total_calls();
        for (int k = 0; k < qxtest::kCallKinds; k++)
            calls[k] = counting.calls(static_cast<qxtest::Call>(k));
    }
    // status: the run's, when it said it was done and flushed (0) or that
    // it changed nothing (2): what lasts a crash at once; -1 when it made
    // no such promise. done: it said the new files were in place, which
    // the next hold makes last.
    auto check = [&](const Board& board, const std::string& label, int status, bool done) {
        const std::string seen = Seen(board);
        EXPECT_TRUE(seen == before || seen == after) << label << ": a reader sees neither\n" << seen;
        if (status == 0) {
            EXPECT_EQ(seen, after) << label;
        }
        if (status == 2) {
            EXPECT_EQ(seen, before) << label;
        }
        Settle(board);
        const std::string settled = Seen(board);
        EXPECT_TRUE(settled == seen || settled == after) << label << ": the next hold went back";
        if (done) {
            EXPECT_EQ(settled, after) << label;
        }
        // The next run of the same kind starts from what is there, and the
        // next snapshot leaves no temporary file.
        EXPECT_NE(board.Run(Day(2027, 1, 6), args).status, 2) << label;
        EXPECT_EQ(board.Run(Day(2027, 1, 7), {"snapshot"}).status, 0) << label;
        EXPECT_EQ(Staged(board), std::vector<std::string>{}) << label;
    };
    for (int k = 0; k < qxtest::kCallKinds; k++) {
        const auto kind = static_cast<qxtest::Call>(k);
        for (int n = 1; n <= calls[k]; n++) {
            const std::string label = std::string("failing ") + qxtest::CallName(kind) + " #" + std::to_string(n);
            Board board;
            setup(board);
            qxtest::FaultEnv env;
            env.FailAt(kind, n);
            const Result run = board.Run(env, Day(2027, 1, 6), args);
            if (run.status == 2) {
                EXPECT_NE(run.err.find(qxtest::FaultEnv::kInjected), std::string::npos) << label << run.err;
            }
            const std::string now = Seen(board);
            EXPECT_EQ(now, run.status == 2 ? before : run.status == 0 ? after : now) << label;
            // Done with a word of what is not flushed yet: in place, but it
            // lasts a crash only once the next hold has finished it.
            const bool unflushed = run.err.find("could not be") != std::string::npos ||
                                   run.err.find("not known to be in place") != std::string::npos;
            env.LoseUnsynced();
            check(board, label + ", after a crash", run.status == 1 || (run.status == 0 && unflushed) ? -1 : run.status,
                  run.status == 0);
        }
    }
    for (int n = 1; n <= total; n++) {
        Board board;
        setup(board);
        qxtest::FaultEnv env;
        env.CrashAt(n);
        (void)board.Run(env, Day(2027, 1, 6), args);
        env.LoseUnsynced();
        check(board, "crash at call " + std::to_string(n), -1, false);
    }
}

// A board with a snapshot of Sunday and a week counted since.
void Counted(const Board& board) {
    board.Count(Day(2027, 1, 3), {{"TOOL10.ZIP", 50}, {"TOOL20.ZIP", 1}});
    ASSERT_EQ(board.Run(Day(2027, 1, 3), {"snapshot"}).status, 0);
    board.Count(Day(2027, 1, 5), {{"TOOL10.ZIP", 3}, {"TOOL20.ZIP", 2}});
}

}  // namespace

// An edit with its backup and its journal entry, crashed or failed at every
// call: the database, its backup and the journal agree as a reader sees
// them, before the edit or after it.
TEST(JournalFaults, AnEditAndItsJournalAgreeWhateverFails) {
    EveryFaultAgrees(Counted, {"rename", "--merge", "TOOL10.ZIP", "TOOL20.ZIP", "--backup"});
}

TEST(JournalFaults, AResetAndItsJournalAgreeWhateverFails) {
    EveryFaultAgrees(
        [](const Board& board) {
            Counted(board);
            ASSERT_EQ(board.Run(Day(2027, 1, 5), {"set", "TOOL20.ZIP", "1"}).status, 0);  // a journal there already
        },
        {"reset"});
}

// A snapshot that marks its place in the journal and prunes it, crashed or
// failed at every call: the snapshot and the journal agree.
TEST(JournalFaults, ASnapshotAndItsJournalAgreeWhateverFails) {
    EveryFaultAgrees(
        [](const Board& board) {
            Counted(board);
            ASSERT_EQ(board.Run(Day(2027, 1, 5), {"set", "TOOL20.ZIP", "1"}).status, 0);
        },
        {"snapshot"});
}

// The report's trends: each listed file's downloads between the snapshots,
// counted as a period counts them; a name that took another's in a merge
// carries the other's downloads before it.
TEST(Journal, TheReportsTrendsCountDownloadsAcrossAMerge) {
    Board board;
    board.Count(Day(2027, 1, 1), {{"TOOL10.ZIP", 10}, {"TOOL20.ZIP", 1}, {"CHESS.ZIP", 4}});
    ASSERT_EQ(board.Run(Day(2027, 1, 1), {"snapshot"}).status, 0);
    board.Count(Day(2027, 1, 2), {{"TOOL10.ZIP", 3}, {"CHESS.ZIP", 1}});
    ASSERT_EQ(board.Run(Day(2027, 1, 2), {"snapshot"}).status, 0);
    ASSERT_EQ(board.Run(Day(2027, 1, 3), {"rename", "--merge", "TOOL10.ZIP", "TOOL20.ZIP"}).status, 0);
    board.Count(Day(2027, 1, 3), {{"TOOL20.ZIP", 2}});
    ASSERT_EQ(board.Run(Day(2027, 1, 3), {"snapshot"}).status, 0);
    board.Count(Day(2027, 1, 4), {{"TOOL20.ZIP", 1}, {"CHESS.ZIP", 2}});
    ASSERT_EQ(board.Run(Day(2027, 1, 4), {"snapshot"}).status, 0);
    std::ostringstream out;
    const ReportOutcome report = MakeReport({DefaultEnv(), board.dir.path().c_str(), Day(2027, 1, 4), out}, {}, board.db());
    ASSERT_FALSE(report.failure);
    // A figure for each span between two snapshots, ending on these days.
    std::vector<std::string> spans;
    for (std::size_t i = 1; i < report.report.history.size(); i++)
        spans.push_back(IsoText(report.report.history[i].snap.day));
    EXPECT_EQ(spans, (std::vector<std::string>{"2027-01-02", "2027-01-03", "2027-01-04"}));
    std::map<std::string, std::vector<std::int64_t>> trends;
    for (const FileTrend& trend : report.report.trends)
        trends[std::string(trend.name.data(), trend.name.data() + 10)] = trend.downloads;
    EXPECT_EQ(trends["TOOL20.ZIP"], (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_EQ(trends["CHESS.ZIP "], (std::vector<std::int64_t>{1, 0, 2}));
    EXPECT_EQ(trends.size(), 2u);
    // The history's downloads per span are the same, all names together.
    ASSERT_EQ(report.report.history.size(), 4u);
    EXPECT_EQ(report.report.history[1].since, 4);
    EXPECT_EQ(report.report.history[2].since, 2);
    EXPECT_EQ(report.report.history[3].since, 3);
}
