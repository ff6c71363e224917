// qxdb's commands that read, run in-process on scratch directories with a
// fixed date.
#include "runs.h"
#include "reporting.h"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "faultenv.h"
#include "qxdb_util.h"
#include "ranking.h"
#include "testutil.h"

using namespace qx;
using qxtest::Header;
using qxtest::Record;

namespace {

// RanksPage hands this fixed date to RunRanks, so the page that top is compared with does not
// depend on the clock of the machine that runs the tests.
const CivilDate kToday = qxtest::kDbToday;
using Result = qxtest::DbResult;
using Host = qxtest::DbHost;

// For the runs that host.Run does not cover: those with an Env that fails on purpose, and those
// where GTPATH itself is what is tested. A null gtpath stands for a variable that is not set.
Result RunIn(Env& sys, const char* gtpath, const std::vector<std::string>& args) {
    return qxtest::RunDbIn(sys, gtpath, args);
}

// Start date, last date, downloads, CD-ROM transfers and update flag, as the info test reads them
// back. The 200 downloads are fewer than the 267 that the counts of kRecs add up to, so an output
// that mixed up the two totals would show. The last date is also the run's today.
const FILCTR_HED kHed = Header("04/01/1993", "05/06/1993", 200, 3, 'y');

// Counts from 1 in file order; dates spread over the days before 05/06/1993.
const std::vector<FILCTR_REC> kRecs = {
    Record("CHESS.ZIP", 117, "05/04/1993"),   // 1
    Record("EDITOR.ZIP", 42, "05/05/1993"),   // 2
    Record("FILES.BBS", 60, "05/06/1993"),    // 3
    Record("MAIL.QWK", 42, "04/30/1993"),     // 4
    Record("caf\x82.zip", 5, "05/06/1993"),   // 5
    Record("OLD.ZIP", 1, "13/13/1993"),       // 6, no valid date
};

// Ends each line with a bare newline, as the text and tsv outputs do. The csv outputs end their
// lines with a carriage return as well, so the tests write those out in full.
std::string Lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\n";
    return text;
}

}  // namespace

// Each candidate file holds a different number of records, so the record count that info prints
// tells which file was opened. With --node and --totals together, for instance, 4 records must
// come back, and a 3 would mean that --totals was dropped.
TEST(QxdbSource, ChoosesTheFileAsTheOtherProgramsNameThem) {
    Host host;
    ASSERT_TRUE(qxtest::MakeDir(host.dir.File("node2")));
    const struct {
        std::string path;
        int records;
    } files[] = {
        {host.db(), 1}, {host.dir.File("GT_DWNLD.TOT"), 2}, {qx::JoinPath(host.dir.File("node2"), "GT_DWNLD.DBS"), 3},
        {qx::JoinPath(host.dir.File("node2"), "GT_DWNLD.TOT"), 4}, {host.dir.File("other.db"), 5},
    };
    // The same record is repeated to make up the number. The duplicate names do no harm here,
    // since info counts records and does not judge them.
    for (const auto& f : files)
        qxtest::WriteFile(f.path, qxtest::DatabaseBytes(kHed, std::vector<FILCTR_REC>(f.records, kRecs[0])));

    const struct {
        std::vector<std::string> source;
        int records;
    } cases[] = {
        {{}, 1},
        {{"--totals"}, 2},
        {{"--node", host.dir.File("node2")}, 3},
        {{"--node", host.dir.File("node2"), "--totals"}, 4},
        {{"--totals", "--node", host.dir.File("node2")}, 4},
        {{"--db", host.dir.File("other.db")}, 5},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.source;
        // The command goes first and the source options after it. The runs at the end of this test
        // put --db and --node before the command, so both orders are covered.
        args.insert(args.begin(), "info");
        const Result run = host.Run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        // The newline is part of what is looked for, so that a count is matched to its last digit:
        // without it a wrong 10 would pass for a 1.
        EXPECT_NE(run.out.find("records:          " + std::to_string(c.records) + "\n"), std::string::npos)
            << ::testing::PrintToString(c.source) << run.out;
    }

    // GTPATH is needed only where no directory or file is named.
    for (const char* gtpath : {static_cast<const char*>(nullptr), ""}) {
        // An unset and an empty GTPATH get the same answer: status 2, one line on the error stream
        // and nothing on the output.
        Result run = RunIn(DefaultEnv(), gtpath, {"info"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "qxdb: GTPATH is not set\n");
        EXPECT_EQ(RunIn(DefaultEnv(), gtpath, {"info", "--totals"}).err, "qxdb: GTPATH is not set\n");
        // A source that names its file or directory must work in the same two environments, which
        // shows that GTPATH is looked at when it is needed and not at the start of every run.
        EXPECT_EQ(RunIn(DefaultEnv(), gtpath, {"--db", host.db(), "info"}).status, 0);
        EXPECT_EQ(RunIn(DefaultEnv(), gtpath, {"--node", host.dir.File("node2"), "info"}).status, 0);
    }
}

// Whatever the reason a file is refused, the reading commands answer alike: status 2, no output at
// all, and one line with the path and the reason. A new command that reads the database belongs in
// the lists below.
TEST(QxdbRead, FilesThatCannotBeRead) {
    Host host;
    // The directory is missing as well as the file. The expected reason comes from MissingReason,
    // since the system words it.
    const std::string missing = qx::JoinPath(host.dir.File("none"), "GT_DWNLD.DBS");
    const bool fifo = qxtest::MakeFifo(host.dir.File("fifo"));
    // One byte less than the 29-byte header, the longest file that is still too short to be a
    // database.
    qxtest::WriteFile(host.dir.File("short"), std::string(28, 'y'));
    qxtest::WriteFile(host.dir.File("empty"), "");
    // The cases below name their own files with --db. This whole database is for the permission
    // check after them.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHed, kRecs));
    const struct {
        std::string path;
        std::string err;
    } cases[] = {
        {missing, missing + ": " + qxtest::MissingReason(missing)},
        {host.dir.path(), host.dir.path() + ": not a regular file"},
        {host.dir.File("fifo"), host.dir.File("fifo") + ": not a regular file"},
        {host.dir.File("short"), host.dir.File("short") + ": not a database (28 bytes)"},
        {host.dir.File("empty"), host.dir.File("empty") + ": not a database (0 bytes)"},
    };
    // Each path is tried with each of the four commands, so a command that opened its file in a
    // way of its own would be caught.
    for (const auto& c : cases) {
        if (!fifo && c.path == host.dir.File("fifo"))
            continue;  // no FIFOs on this system
        for (const char* command : {"info", "list", "show", "top"}) {
            std::vector<std::string> args = {"--db", c.path, command};
            // show takes at least one name; without it the run could stop at its arguments, before
            // the file is looked at.
            if (std::string(command) == "show")
                args.push_back("A.ZIP");
            const Result run = host.Run(args);
            EXPECT_EQ(run.status, 2) << command << " " << c.path;
            EXPECT_EQ(run.out, "") << command << " " << c.path;
            EXPECT_EQ(run.err, "qxdb: " + c.err + "\n") << command;
        }
    }
    // A file its reader may not open (as root, any file may be opened).
    qxtest::SetMode(host.db(), 0);
    // The file is opened directly first, to learn whether this user is refused at all and in which
    // words. Where the open succeeds, the handle is closed again and nothing is compared.
    qx::Handle handle = qx::kNoHandle;
    const Status refused = DefaultEnv().Open(host.db(), OpenMode::Read, handle);
    if (qxtest::IsPosix() && !refused.ok()) {
        EXPECT_EQ(host.Run({"info"}).err, "qxdb: " + host.db() + ": " + refused.reason() + "\n");
    } else if (refused.ok()) {
        (void)DefaultEnv().Close(handle);
    }
    // The mode is put back because the same file is written again and read by the runs that
    // follow.
    qxtest::SetMode(host.db(), 0644);

    // A read that fails halfway through the records.
    std::vector<FILCTR_REC> many;
    // Enough records that one Read does not take in the whole file, so that the second, made to
    // fail below, falls among them.
    for (int i = 0; i < 5000; i++)
        many.push_back(Record(("F" + std::to_string(i)).c_str(), 0, "05/01/1993"));
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHed, many));
    for (const char* command : {"info", "list", "check", "top"}) {
        qxtest::FaultEnv failing;
        // The first Read succeeds, so the command already has data when the failure comes. The
        // empty output expected below means that nothing may be printed before the whole file has
        // been read; a list cut short could pass for a complete one.
        failing.FailAt(qxtest::Call::Read, 2);
        const Result run = RunIn(failing, host.dir.path().c_str(), {command});
        EXPECT_EQ(run.status, 2) << command;
        EXPECT_EQ(run.err, "qxdb: " + host.db() + ": injected failure\n") << command;
        EXPECT_EQ(run.out, "") << command;
    }
    // An exclusion file is read before the database, and refused alike.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHed, kRecs));
    // The database is whole again, so the missing exclusion file is the one thing left to complain
    // about, and its path is the one the message must name.
    const Result run = host.Run({"list", "--exclude", missing});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + missing + ": " + qxtest::MissingReason(missing) + "\n");
}

// The header's total and the sum of the records are told side by side, 200 and 267, without one
// being corrected by the other.
TEST(QxdbInfo, TellsTheHeaderAndWhatTheFileHolds) {
    Host host;
    // The piece after the last record is 10 characters long, which is the trailing_bytes expected;
    // the number of records stays at 6.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHed, kRecs) + "torn piece");
    const Result run = host.Run({"info", "--format", "json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The path is escaped before it is compared, since a path may hold characters that JSON writes
    // differently, such as a backslash.
    EXPECT_EQ(run.out, "{\"path\": \"" + qxtest::Escaped(host.db()) +
                           "\", \"records\": 6, \"start_date\": \"1993-04-01\", \"last_date\": \"1993-05-06\", "
                           "\"downloads\": 200, \"cdrom\": 3, \"update\": \"y\", \"sum_of_counts\": 267, "
                           "\"trailing_bytes\": 10}\n");
}

// Records are filtered, sorted, turned around if asked, and cut to --top last; ranks are numbered
// over what is left. So --sort stored --reverse --top 2 gives records 6 and 5, not 2 and 1, and
// with FILES.BBS excluded EDITOR.ZIP moves up to rank 2.
TEST(QxdbList, SortsFiltersAndCuts) {
    Host host;
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHed, kRecs));
    // Three things in one file: a comment line, a name in other case and with a carriage return at
    // its end, and a wildcard. They must take out FILES.BBS and MAIL.QWK and nothing else.
    qxtest::WriteFile(host.dir.File("exclude"), "# never rank\nfiles.bbs\r\n*.qwk\n");
    // Ties keep the order of the file: EDITOR.ZIP comes before MAIL.QWK at 42 each, and FILES.BBS
    // before café.zip on the same date. By name, café.zip comes last because its small c sorts
    // after the capitals. The byte 0x82 of its name is printed as é, and a date that is not valid
    // is printed as it is stored, 13/13/1993. Filters add up: --since 1993-05-04 drops MAIL.QWK
    // though --days 7 reaches back to 1993-04-30, and --min-count 50 then drops EDITOR.ZIP and
    // café.zip.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{},
         Lines({"Rank  Name           Count  Last download", "   1  CHESS.ZIP        117  1993-05-04",
                "   2  FILES.BBS         60  1993-05-06", "   3  EDITOR.ZIP        42  1993-05-05",
                "   4  MAIL.QWK          42  1993-04-30", "   5  café.zip           5  1993-05-06",
                "   6  OLD.ZIP            1  13/13/1993"})},
        {{"--top", "2", "--format", "csv"},
         "rank,name,count,last_download\r\n1,CHESS.ZIP,117,1993-05-04\r\n2,FILES.BBS,60,1993-05-06\r\n"},
        {{"--sort", "name", "--format", "tsv"},
         Lines({"rank\tname\tcount\tlast_download", "1\tCHESS.ZIP\t117\t1993-05-04", "2\tEDITOR.ZIP\t42\t1993-05-05",
                "3\tFILES.BBS\t60\t1993-05-06", "4\tMAIL.QWK\t42\t1993-04-30", "5\tOLD.ZIP\t1\t13/13/1993",
                "6\tcafé.zip\t5\t1993-05-06"})},
        {{"--sort", "date", "--top", "3", "--format", "csv"},
         "rank,name,count,last_download\r\n1,FILES.BBS,60,1993-05-06\r\n2,café.zip,5,1993-05-06\r\n"
         "3,EDITOR.ZIP,42,1993-05-05\r\n"},
        {{"--sort", "stored", "--reverse", "--top", "2", "--format", "csv"},
         "rank,name,count,last_download\r\n1,OLD.ZIP,1,13/13/1993\r\n2,café.zip,5,1993-05-06\r\n"},
        {{"--reverse", "--top", "3", "--format", "csv"},
         "rank,name,count,last_download\r\n1,OLD.ZIP,1,13/13/1993\r\n2,café.zip,5,1993-05-06\r\n"
         "3,EDITOR.ZIP,42,1993-05-05\r\n"},
        {{"--exclude", host.dir.File("exclude"), "--min-count", "6", "--format", "csv"},
         "rank,name,count,last_download\r\n1,CHESS.ZIP,117,1993-05-04\r\n2,EDITOR.ZIP,42,1993-05-05\r\n"},
        // --days 1 is today alone, --days 2 from yesterday; an invalid date never passes.
        {{"--days", "1", "--format", "csv"},
         "rank,name,count,last_download\r\n1,FILES.BBS,60,1993-05-06\r\n2,café.zip,5,1993-05-06\r\n"},
        {{"--days", "2", "--top", "2", "--sort", "name", "--format", "csv"},
         "rank,name,count,last_download\r\n1,EDITOR.ZIP,42,1993-05-05\r\n2,FILES.BBS,60,1993-05-06\r\n"},
        {{"--since", "1993-05-04", "--days", "7", "--min-count", "50", "--format", "csv"},
         "rank,name,count,last_download\r\n1,CHESS.ZIP,117,1993-05-04\r\n2,FILES.BBS,60,1993-05-06\r\n"},
        {{"--since", "1994-01-01", "--format", "json"}, "{\"files\": []}\n"},
        // The whole list by count, turned around: equal counts stay in file order.
        {{"--reverse", "--format", "tsv"},
         Lines({"rank\tname\tcount\tlast_download", "1\tOLD.ZIP\t1\t13/13/1993", "2\tcafé.zip\t5\t1993-05-06",
                "3\tEDITOR.ZIP\t42\t1993-05-05", "4\tMAIL.QWK\t42\t1993-04-30", "5\tFILES.BBS\t60\t1993-05-06",
                "6\tCHESS.ZIP\t117\t1993-05-04"})},
        {{"--exclude", host.dir.File("exclude"), "--format", "json"},
         "{\"files\": [\n  {\"rank\": 1, \"name\": \"CHESS.ZIP\", \"count\": 117, \"last_download\": \"1993-05-04\"},\n"
         "  {\"rank\": 2, \"name\": \"EDITOR.ZIP\", \"count\": 42, \"last_download\": \"1993-05-05\"},\n"
         "  {\"rank\": 3, \"name\": \"café.zip\", \"count\": 5, \"last_download\": \"1993-05-06\"},\n"
         "  {\"rank\": 4, \"name\": \"OLD.ZIP\", \"count\": 1, \"last_download\": \"13/13/1993\"}\n]}\n"},
        {{"--top", "1", "--format", "json"},
         "{\"files\": [\n  {\"rank\": 1, \"name\": \"CHESS.ZIP\", \"count\": 117, \"last_download\": "
         "\"1993-05-04\"}\n]}\n"},
    };
    // The whole output is compared, so a change of spacing, header or line ending in any format
    // fails here even where the rows are right.
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "list");
        const Result run = host.Run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
    }
}

// A window of days ends today: a last download after it (a clock set
// wrong) passes neither --since nor --days, in list and in top alike.
TEST(QxdbList, NoWindowTakesADayAfterToday) {
    Host host;
    // One record on today's date, one a day later and one years later. The later two have the
    // higher counts, so a window that let one of them in would put it at rank 1.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHed, {Record("NOW.ZIP", 3, "05/06/1993"),
                                                               Record("SOON.ZIP", 9, "05/07/1993"),
                                                               Record("LATER.ZIP", 7, "12/25/2026")}));
    // 3650000 days is nearly ten thousand years, so that window would start before year 1; it must
    // still be worked out without going wrong and take in today. The last pair joins both options,
    // where the later start, 1993-05-05, is the one that counts.
    for (const std::vector<std::string>& filter : std::vector<std::vector<std::string>>{
             {"--days", "1"}, {"--days", "3650000"}, {"--since", "1993-05-06"}, {"--since", "1900-01-01"},
             {"--since", "1993-05-01", "--days", "2"}}) {
        // The filter goes at the end so that the command stays at index 0 and the format's value
        // at index 2, where both are replaced below to run top with the same filter.
        std::vector<std::string> args = {"list", "--format", "csv"};
        args.insert(args.end(), filter.begin(), filter.end());
        Result run = host.Run(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "rank,name,count,last_download\r\n1,NOW.ZIP,3,1993-05-06\r\n")
            << ::testing::PrintToString(filter);
        args[0] = "top";
        args[2] = "json";
        run = host.Run(args);
        // The title keeps the 10 that was asked for by default although a single file passes, and
        // the downloads stay the header's 200: a window narrows the rows, not the totals. The
        // board is null because no name was given.
        EXPECT_EQ(run.out, "{\"board\": null, \"title\": \"10 Most Wanted Downloads\", \"downloads\": 200, "
                           "\"cdrom\": 3, \"start_date\": \"1993-04-01\", \"files\": [\n  {\"rank\": 1, \"name\": \"NOW.ZIP\", \"count\": 3, \"last_download\": "
                           "\"1993-05-06\"}\n]}\n")
            << ::testing::PrintToString(filter);
    }
    // A date after today in the future itself asks for nothing.
    EXPECT_EQ(host.Run({"list", "--since", "1993-05-07", "--format", "csv"}).out, "rank,name,count,last_download\r\n");
    // Without a window, every record.
    EXPECT_EQ(host.Run({"list", "--sort", "stored", "--format", "csv"}).out,
              "rank,name,count,last_download\r\n1,NOW.ZIP,3,1993-05-06\r\n2,SOON.ZIP,9,1993-05-07\r\n"
              "3,LATER.ZIP,7,2026-12-25\r\n");
}

// show finds a file by the first record of its name, but ranks it against every record. The second
// CHESS.ZIP, with 999, takes rank 1, so the first one, with 117, is shown at rank 2 and position
// 1.
TEST(QxdbShow, RankByCountAndPositionInTheFile) {
    Host host;
    std::vector<FILCTR_REC> recs = kRecs;
    recs.push_back(Record("CHESS.ZIP", 999, "05/06/1993"));  // 7: the counter never reaches it
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHed, recs));

    // The rows come in the order the names were asked for, not by rank. café.zip is typed in UTF-8
    // and must still match the record that stores é as the byte 0x82.
    Result run = host.Run({"show", "MAIL.QWK", "café.zip", "CHESS.ZIP", "EDITOR.ZIP"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // EDITOR.ZIP and MAIL.QWK share a count: the one first in the file ranks first.
    EXPECT_EQ(run.out, Lines({"Name           Count  Last download     Rank  Position",
                              "MAIL.QWK          42  1993-04-30           5         4",
                              "café.zip           5  1993-05-06           6         5",
                              "CHESS.ZIP        117  1993-05-04           2         1",
                              "EDITOR.ZIP        42  1993-05-05           4         2"}));

    // Names are matched as the counter matches them: case matters, and a
    // long name is cut to 12 bytes.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHed, {Record("VERYLONGNAME", 3, "05/01/1993")}));
    // VERYLONGNAME.ZIP is cut to its first 12 bytes and found. The other two are not found, which
    // gives status 1 and a line each on the error stream, while the json on the output stays whole
    // and holds the one that was found.
    run = host.Run({"show", "VERYLONGNAME.ZIP", "verylongname", "NONE.ZIP", "--format", "json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{\"files\": [\n  {\"name\": \"VERYLONGNAME\", \"count\": 3, \"last_download\": "
                       "\"1993-05-01\", \"rank\": 1, \"position\": 1}\n]}\n");
    EXPECT_EQ(run.err, "qxdb: verylongname: not in " + host.db() + "\nqxdb: NONE.ZIP: not in " + host.db() + "\n");
}

// Status 1 is the answer "there are problems", and they go to the output; the error stream stays
// empty. That keeps it apart from status 2, which the other commands give for a file they cannot
// use.
TEST(QxdbCheck, EveryProblemOnACraftedFile) {
    Host host;
    // February has no 30th, so the last date is not valid, and the two dates are then not
    // compared: no dates-reversed is expected although the start month is the later one.
    FILCTR_HED hed = Header("05/06/1993", "02/30/1993", 10, 0, 'x');
    std::vector<FILCTR_REC> recs = {
        Record("GOOD.ZIP", 5, "05/01/1993"),    // 1
        Record("", 1, "05/01/1993"),            // 2 empty-name
        Record("A\x01.ZIP", 1, "05/01/1993"),   // 3 control-bytes
        Record("NEG.ZIP", -4, "05/01/1993"),    // 4 negative-count
        Record("DATE.ZIP", 1, "5/1/1993  "),    // 5 bad-date
        Record("GOOD.ZIP", 9, "05/01/1993"),    // 6 duplicate-name
    };
    // The counts add up to 5 + 1 + 1 - 4 + 1 + 9 = 13 against the header's 10, with the negative
    // count taken in as it stands, and the two letters at the end make the trailing bytes.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(hed, recs) + "xx");
    Result run = host.Run({"check"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    const std::string p = host.db() + ": ";
    // The order is part of what is tested: the header's own fields, then the records as they lie
    // in the file, then what is known once the end is reached. The control byte 0x01 is shown as a
    // printable sign in the name and in hex in the detail.
    EXPECT_EQ(run.out,
              p + "header: bad-date: last date '02/30/1993' is not a valid MM/DD/YYYY date\n" +
              p + "header: bad-flag: update flag 'x' is neither y nor n\n" +
              p + "record 2 (): empty-name: the name is all spaces\n" +
              p + "record 3 (A☺.ZIP): control-bytes: the name holds the control byte 0x01\n" +
              p + "record 4 (NEG.ZIP): negative-count: count -4 is below 0\n" +
              p + "record 5 (DATE.ZIP): bad-date: last download '5/1/1993  ' is not a valid MM/DD/YYYY date\n" +
              p + "record 6 (GOOD.ZIP): duplicate-name: same name as record 1, which the counter finds first\n" +
              p + "header: trailing-bytes: 2 bytes after the last whole record\n" +
              p + "header: counts-exceed-total: the record counts add up to 13, more than the header's 10 downloads\n");

    // The dates the other way round, and the same in json.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(Header("05/06/1993", "04/01/1993", 0, 0, 'n'), {}));
    // With no records and a total of 0 the sum does not exceed the total, so the reversed dates
    // stand alone. A problem of the header has null for its record number and name.
    run = host.Run({"check", "--format", "json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "{\"problems\": [\n  {\"where\": \"header\", \"record\": null, \"name\": null, "
                       "\"code\": \"dates-reversed\", \"detail\": \"start date 1993-05-06 is after last date "
                       "1993-04-01\", \"severity\": \"problem\"}\n]}\n");

    // check answers 1 for a file too short to hold a header, where info, list, show and top refuse
    // such a file with 2: to check, the short file is a finding. No field is judged in what there
    // is, so this is the one problem told.
    qxtest::WriteFile(host.db(), std::string(20, 'y'));
    run = host.Run({"check", "--format", "csv"});
    EXPECT_EQ(run.status, 1);
    // The detail is in quotes because it holds a comma, and the record and name are empty fields
    // where json has null.
    EXPECT_EQ(run.out, "where,record,name,code,detail,severity\r\nheader,,,short-file,\"the file is 20 bytes long, "
                       "shorter than the 29-byte header\",problem\r\n");
    run = host.Run({"check"});
    EXPECT_EQ(run.out, p + "header: short-file: the file is 20 bytes long, shorter than the 29-byte header\n");

    std::vector<FILCTR_REC> clean = kRecs;
    clean.pop_back();  // the one with no valid date
    // Without OLD.ZIP the counts add up to 267 - 1 = 266, exactly the header's total: an equal sum
    // is no problem, and one download fewer in the header would be.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 266, 0, 'n'), clean));
    run = host.Run({"check"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, p + "no problems found\n");
    run = host.Run({"check", "--format", "json"});
    EXPECT_EQ(run.status, 0);
    // In json a file without problems gives an empty list, not the sentence that the text output
    // ends with.
    EXPECT_EQ(run.out, "{\"problems\": []}\n");
}

// Warnings are told after the problems and change no answer: a date after
// today (the run's today is 1993-05-06) and a count that can go no higher.
TEST(QxdbCheck, WarningsLeaveTheStatusAsItIs) {
    Host host;
    const std::string p = host.db() + ": ";
    // The header's total is well above 32767 + 1 = 32768, so no problem about the sum joins the
    // warnings, and the status can be tested for them alone.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(Header("04/01/1993", "05/07/1993", 40000, 0, 'n'),
                                                       {Record("A.ZIP", 32767, "05/06/1993"),
                                                        Record("B.ZIP", 1, "12/25/2026")}));
    Result run = host.Run({"check"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The closing line is still "no problems found" after three warnings, in keeping with status
    // 0. Text marks a warning by a word before the code; the table formats tell it in the severity
    // column.
    EXPECT_EQ(run.out, p + "header: warning: future-date: last date 1993-05-07 is after today, 1993-05-06\n" + p +
                           "record 1 (A.ZIP): warning: count-saturated: count 32767 is the most a record holds: "
                           "later downloads are not counted\n" +
                           p + "record 2 (B.ZIP): warning: future-date: last download 2026-12-25 is after today, "
                               "1993-05-06\n" +
                           p + "no problems found\n");
    // A script that reads the table sees rows although the status is 0, so it has to go by the
    // severity column and not by whether there are rows.
    run = host.Run({"check", "--format", "tsv"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "where\trecord\tname\tcode\tdetail\tseverity\n"
                       "header\t\t\tfuture-date\tlast date 1993-05-07 is after today, 1993-05-06\twarning\n"
                       "record\t1\tA.ZIP\tcount-saturated\tcount 32767 is the most a record holds: later downloads "
                       "are not counted\twarning\n"
                       "record\t2\tB.ZIP\tfuture-date\tlast download 2026-12-25 is after today, 1993-05-06\twarning\n");

    // With a problem, the problems first and the answer no.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'n'),
                                                       {Record("B.ZIP", 1, "12/25/2026")}));
    // A count of 1 against a total of 0 is a problem found at the end of the file, and yet it is
    // told before the warning about record 1. The sentence about no problems is gone.
    run = host.Run({"check"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, p + "header: counts-exceed-total: the record counts add up to 1, more than the header's 0 "
                           "downloads\n" +
                           p + "record 1 (B.ZIP): warning: future-date: last download 2026-12-25 is after today, "
                               "1993-05-06\n");
}

namespace {

// What qxranks writes for a database: run in-process on a copy.
std::string RanksPage(const std::string& db, const std::string& board) {
    // A directory of its own keeps whatever the run writes away from the caller's database, which
    // is compared with its old bytes afterwards.
    qxtest::TempDir dir;
    qxtest::WriteFile(dir.File("GT_DWNLD.DBS"), db);
    std::ostringstream console;
    std::vector<std::string> args = {dir.File("BULL.TXT")};
    // An empty board means that no name is given at all, as the caller leaves out --name for it;
    // an empty n: argument would be another case.
    if (!board.empty())
        args.push_back("n:" + board);
    // This is EXPECT and not ASSERT because an ASSERT returns without a value, which does not
    // compile in a function that returns a string. After a failure the page is still read and the
    // comparison in the caller goes on.
    EXPECT_EQ(RunRanks({DefaultEnv(), dir.path().c_str(), kToday, console}, args), 0) << console.str();
    return qxtest::ReadFile(dir.File("BULL.TXT"));
}

// The names are numbered in file order and the dates are all the same, so that rank depends on
// nothing but the counts and the position: {2, 7} gives F0.ZIP with 2 and F1.ZIP with 7.
std::vector<FILCTR_REC> Counted(const std::vector<int>& counts) {
    std::vector<FILCTR_REC> recs;
    for (std::size_t i = 0; i < counts.size(); i++)
        recs.push_back(Record(("F" + std::to_string(i) + ".ZIP").c_str(), counts[i], "05/01/1993"));
    return recs;
}

}  // namespace

TEST(QxdbTop, Cp437IsWhatQxranksWrites) {
    // No records, fewer than a page takes, more than ten, ties that run across the tenth place,
    // and the highest and lowest counts of 16 bits, each a place where two ways of ranking could
    // part.
    const std::vector<std::vector<int>> tables = {
        {},
        {7},
        {2, 7, 4},
        {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
        {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
        {3, 9, 3, 9, 3, 9, 9, 9, 9, 9, 4, 4},
        {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 1, 3, 2, 1},
        {-5, 3, 0, -1, 2},  // the page stops at the first entry left empty
        {32767, -32768, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    };
    for (const std::vector<int>& counts : tables) {
        // Each table is run without a name, with a plain one and with a long one, since the page
        // depends on both the rows and the board's name.
        for (const std::string& board : std::vector<std::string>{"", "THE BOARD", std::string(47, 'N')}) {
            Host host;
            const std::string db = qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 159, 0, 'y'), Counted(counts));
            qxtest::WriteFile(host.db(), db);
            std::vector<std::string> args = {"top", "--format", "cp437"};
            if (!board.empty())
                args.insert(args.end(), {"--name", board});
            const Result run = host.Run(args);
            EXPECT_EQ(run.status, 0) << run.err;
            // The page of the other program is the yardstick, byte for byte, and not a text kept
            // here. A change to the page has to reach both programs to pass.
            EXPECT_EQ(run.out, RanksPage(db, board)) << ::testing::PrintToString(counts) << " " << board;
            // top without --publish leaves the database as it was.
            EXPECT_EQ(qxtest::ReadFile(host.db()), db);
        }
    }
}

// The first ten rows of any longer top are the rows of top 10 (the
// bulletin's), and the first three those of top 3, when counts tie.
TEST(QxdbTop, LongerListsBeginWithTheShorterOnes) {
    Host host;
    // Of the 25 counts twelve are 9, so the cut at 3 and the cut at 10 both fall inside the same
    // tie. That is where a selection that depended on the length of the list would pick other
    // files.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 900, 0, 'y'),
                                                       Counted({3, 9, 3, 9, 3, 9, 9, 9, 9, 9, 4, 4, 9, 3, 1, 9, 4,
                                                                9, 2, 9, 3, 0, 9, 4, 1})));
    // Runs top for a given length and keeps the table's rows, rank included, so that two lists can
    // be compared line by line.
    auto rows = [&](const char* top) {
        const Result run = host.Run({"top", "--top", top, "--format", "markdown"});
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> lines;
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);) {
            // A row of the table has a digit after its first bar and space. The heading has a word
            // there and the ruler line has no space, so both are left out, as are the title and
            // the totals.
            if (line.starts_with("| ") && line[2] >= '0' && line[2] <= '9')
                lines.push_back(line);
        }
        return lines;
    };
    const std::vector<std::string> all = rows("400"), ten = rows("10"), three = rows("3");
    // Asking for 400 gives all 25 records, the one with count 0 among them. This has to be an
    // ASSERT: the lines below step 10 entries into the list, which is not allowed in a shorter
    // one.
    ASSERT_EQ(all.size(), 25u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 10), ten);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3), three);
}

TEST(QxdbTop, NEntriesThroughTheFilters) {
    Host host;
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHed, kRecs));
    qxtest::WriteFile(host.dir.File("exclude"), "FILES.BBS\n");
    // Seven days that end on 1993-05-06 begin on 1993-04-30, so MAIL.QWK passes on the very first
    // day. OLD.ZIP has no valid date and fails, FILES.BBS is excluded, and café.zip is fourth and
    // cut off.
    Result run = host.Run({"top", "--top", "3", "--exclude", host.dir.File("exclude"), "--format", "markdown",
                           "--days", "7"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "# 3 Most Wanted Downloads\n\n"
              "| Rank | File name | Count | Last download |\n"
              "|-----:|-----------|------:|---------------|\n"
              "| 1 | CHESS.ZIP | 117 | 1993-05-04 |\n"
              "| 2 | EDITOR.ZIP | 42 | 1993-05-05 |\n"
              "| 3 | MAIL.QWK | 42 | 1993-04-30 |\n\n"
              "Total downloads: 200, CD-ROM transfers: 3, database start: 1993-04-01\n");
    // The default is the utf8 page.
    run = host.Run({"top", "--min-count", "100"});
    // 14 counts bytes, not characters: five spaces and three box-drawing characters of three bytes
    // each in UTF-8.
    EXPECT_EQ(run.out.substr(0, 14), "     ┌──");
    EXPECT_NE(run.out.find("│ 10 Most Wanted Downloads"), std::string::npos);
    EXPECT_NE(run.out.find("│ CHESS.ZIP     │   117 │                    05/04/1993  │\n"), std::string::npos);
    EXPECT_EQ(run.out.find("EDITOR"), std::string::npos);
}

// With --output the page goes to the file and both streams stay empty. The file is replaced but
// keeps its permission bits, and without --publish the database is left as it was.
TEST(QxdbTop, OutputReplacesTheFile) {
    Host host;
    const std::string db = qxtest::DatabaseBytes(kHed, kRecs);
    qxtest::WriteFile(host.db(), db);
    const std::string page = host.dir.File("top.html");
    qxtest::WriteFile(page, std::string(10000, 'x'));
    qxtest::SetMode(page, 0640);
    // The mode is read back and not taken to be 0640, since a system without such bits may have
    // set something else.
    const auto mode = std::filesystem::status(page).permissions();
    Result run = host.Run({"top", "--format", "html", "--output", page});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(qxtest::ReadFile(page).starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(std::filesystem::status(page).permissions(), mode);
    EXPECT_EQ(qxtest::ReadFile(host.db()), db);

    const std::string nodir = qx::JoinPath(host.dir.File("none"), "top.html");
    run = host.Run({"top", "--output", nodir});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + nodir + ": " + qxtest::MissingReason(nodir) + "\n");
    // A slip of this kind would put a page in the place of the counts, so the output path is
    // checked against the database and refused, with the database unchanged.
    run = host.Run({"top", "--output", host.db()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + host.db() + ": is the database itself\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), db);
}

// Publishing depends on the update flag: 'y' lets the page be written and turns into 'n', and 'n'
// refuses the next one. The page is written first and the flag changed after it, so a failure in
// between costs a page written twice and not a bulletin that is missed.
TEST(QxdbTop, PublishGoesThroughTheBulletinGate) {
    Host host;
    const std::string before = qxtest::DatabaseBytes(kHed, kRecs);
    std::string marked = before;
    // The flag is the last of the header's 29 bytes, at offset 28. The comparison with this string
    // shows that publishing changes that one byte and nothing else.
    marked[28] = 'n';
    const std::string page = host.dir.File("BULL.ANS");
    qxtest::WriteFile(host.db(), before);

    Result run = host.Run({"top", "--publish", "--output", page, "--format", "ansi", "--name", "THE BOARD"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Both streams are checked at once: a page sent to a file leaves nothing to say.
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(qxtest::ReadFile(host.db()), marked);
    EXPECT_NE(qxtest::ReadFile(page).find("\x1b[1;33m From THE BOARD"), std::string::npos);

    // Published once: refused, the page left as it is.
    qxtest::WriteFile(page, "earlier page");
    // The page was given other contents just before, so that even a rewrite with the very same
    // bulletin would show.
    run = host.Run({"top", "--publish", "--output", page});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: no new downloads, bulletin does not need updating\n");
    EXPECT_EQ(qxtest::ReadFile(page), "earlier page");
    EXPECT_EQ(qxtest::ReadFile(host.db()), marked);

    // A page that cannot be written leaves the database as it was, flag 'y'
    // included, and so does a page path that names the database.
    qxtest::WriteFile(host.db(), before);
    // The flag is 'y' again, so the refusal comes from the missing directory and not from the
    // flag.
    const std::string nodir = qx::JoinPath(host.dir.File("none"), "BULL.ANS");
    run = host.Run({"top", "--publish", "--output", nodir});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + nodir + ": " + qxtest::MissingReason(nodir) + "\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);
    run = host.Run({"top", "--publish", "--output", host.db()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + host.db() + ": is the database itself\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);

    // The files that cannot be published.
    run = host.Run({"--db", host.dir.File("none.dbs"), "top", "--publish", "--output", page});
    const std::string none = host.dir.File("none.dbs");
    EXPECT_EQ(run.err, "qxdb: " + none + ": " + qxtest::MissingReason(none) + "\n");
    qxtest::WriteFile(host.dir.File("short.dbs"), "y");
    run = host.Run({"--db", host.dir.File("short.dbs"), "top", "--publish", "--output", page});
    EXPECT_EQ(run.err, "qxdb: " + host.dir.File("short.dbs") + ": not a database (1 byte)\n");
    run = host.Run({"--db", host.dir.path(), "top", "--publish", "--output", page});
    EXPECT_EQ(run.err, "qxdb: " + host.dir.path() + ": not a regular file\n");
    EXPECT_EQ(qxtest::ReadFile(page), "earlier page");

    // The flag set last of all: a failing sync of the header is told, and
    // the flag stays as it was so the next run publishes again.
    qxtest::FaultEnv env;
    // Failing the second Sync lets the page reach its place and stops the run at the header.
    env.FailAt(qxtest::Call::Sync, 2);  // the page's is the first
    run = RunIn(env, host.dir.path().c_str(), {"top", "--publish", "--output", page});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + host.db() + ": cannot mark as published (the page is written): injected failure\n");
    // Both halves matter: the new page is there, as the message says, and the database is back to
    // its old bytes with the flag at 'y'.
    EXPECT_NE(qxtest::ReadFile(page), "earlier page");
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);
}
