// What qxdb takes as a download database: a file whose header has a
// database's two dates. Any other file given as the database is refused by
// every command, edits and repair included, and left byte for byte; a page
// is never written over a database. Run in-process with a fixed date.
#include <gtest/gtest.h>

#include "qxdb_util.h"
#include "testutil.h"

using qxtest::Header;
using qxtest::Record;

namespace {

using Host = qxtest::DbHost;
using Result = qxtest::DbResult;

// Files that are no database, though longer than a header: a transfer list
// and a text of the system.
std::string TransferList() {
    std::string list;
    for (const char* name : {"CHESS.ZIP", "EDITOR.ZIP", "CHESS.ZIP", "DOOM.ZIP"})
        list += qxtest::XmitText('0', '0', std::string("C:\\FILES\\") + name) + "\r\n";
    return list;
}

const char* const kPasswd = "root:x:0:0:root:/root:/bin/bash\nuser:x:1000:1000::/home/user:/bin/sh\n";

// Every command, with "F" for an import file and "P" for a page.
const std::vector<std::vector<std::string>> kCommands = {
    {"info"}, {"list"}, {"list", "--days", "7"}, {"show", "CHESS.ZIP"}, {"top"}, {"top", "--output", "P"},
    {"top", "--publish", "--output", "P"}, {"header"}, {"header", "--downloads", "5"},
    {"header", "--flag", "n", "--dry-run"}, {"remove", "CHESS.ZIP"}, {"remove", "*", "--dry-run"},
    {"rename", "CHESS.ZIP", "X.ZIP"}, {"set", "CHESS.ZIP", "1"}, {"set", "NEW.ZIP", "+1", "--create"},
    {"reset"}, {"reset", "--keep-names", "--dry-run"}, {"repair"}, {"repair", "--dry-run"}, {"import", "F"},
    {"import", "F", "--dry-run"},
};

}  // namespace

TEST(QxdbSource, AFileThatIsNoDatabaseIsRefusedByEveryCommand) {
    for (const std::string& text : {TransferList(), std::string(kPasswd)}) {
        Host host;
        const std::string file = host.dir.File("GT_XMIT.LST");
        qxtest::WriteFile(file, text);
        qxtest::WriteFile(host.dir.File("f.csv"), "name,count,last_download\nA.ZIP,1,1993-05-01\n");
        const std::vector<std::string> names = qxtest::ListDir(host.dir.path());
        for (std::vector<std::string> args : kCommands) {
            for (std::string& arg : args) {
                if (arg == "F")
                    arg = host.dir.File("f.csv");
                if (arg == "P")
                    arg = host.dir.File("page.txt");
            }
            const std::string label = ::testing::PrintToString(args);
            args.insert(args.begin(), {"--db", file});
            const Result run = host.Run(args);
            EXPECT_EQ(run.status, 2) << label;
            EXPECT_EQ(run.out, "") << label;
            EXPECT_EQ(run.err, "qxdb: " + file + ": not a download database\n") << label;
            EXPECT_EQ(qxtest::ReadFile(file), text) << label;
            EXPECT_EQ(qxtest::ListDir(host.dir.path()), names) << label << ": a file made";
        }

        // check tells it as the header's problem, and nothing else.
        const Result run = host.Run({"--db", file, "check"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, file + ": header: not-a-database: the header's dates do not have the form NN/NN/NNNN: "
                                  "the file is no download database\n");
        EXPECT_EQ(qxtest::ReadFile(file), text);
    }
}

TEST(QxdbSource, AShortFileIsToldByItsSizeAsBefore) {
    Host host;
    qxtest::WriteFile(host.db(), "05/06/1993");
    Result run = host.Run({"info"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + host.db() + ": not a database (10 bytes)\n");
    run = host.Run({"check"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, host.db() + ": header: short-file: the file is 10 bytes long, shorter than the 29-byte header\n");
    run = host.Run({"remove", "X"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + host.db() + ": damaged, run qxdb repair\n");
    qxtest::WriteFile(host.db(), "y");
    EXPECT_EQ(host.Run({"header"}).err, "qxdb: " + host.db() + ": not a database (1 byte)\n");
    // A header with dates of the right shape that are no days is still a
    // database, with a bad-date problem.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(Header("99/99/1993", "05/06/1993", 0, 0, 'y'), {}));
    run = host.Run({"check"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, host.db() + ": header: bad-date: start date '99/99/1993' is not a valid MM/DD/YYYY date\n");
    EXPECT_EQ(host.Run({"info"}).status, 0);
}

// The page of top replaces no download database: not the database itself,
// nor another one (the totals, a node's), through --output and --publish
// alike; any other file, or none, takes the page.
TEST(QxdbSource, APageIsNeverWrittenOverADatabase) {
    Host host;
    const std::string db = qxtest::DatabaseBytes(Header("04/01/1993", "05/06/1993", 10, 0, 'y'),
                                                 {Record("CHESS.ZIP", 3, "05/04/1993")});
    const std::string tot = qxtest::DatabaseBytes(Header("03/01/1993", "05/06/1993", 90, 0, 'y'), {});
    qxtest::WriteFile(host.db(), db);
    qxtest::WriteFile(host.dir.File("GT_DWNLD.TOT"), tot);
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{{}, {"--publish"}}) {
        std::vector<std::string> args = {"top", "--output", host.dir.File("GT_DWNLD.TOT")};
        args.insert(args.end(), extra.begin(), extra.end());
        Result run = host.Run(args);
        EXPECT_EQ(run.status, 2) << extra.size();
        EXPECT_EQ(run.out, "");
        // The totals beside the database are one of the kit's own files.
        EXPECT_EQ(run.err, "qxdb: " + host.dir.File("GT_DWNLD.TOT") + ": is the kit's file " +
                               host.dir.File("GT_DWNLD.TOT") + "\n");
        EXPECT_EQ(qxtest::ReadFile(host.dir.File("GT_DWNLD.TOT")), tot);
        EXPECT_EQ(qxtest::ReadFile(host.db()), db);

        args[2] = host.db();
        run = host.Run(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "qxdb: " + host.db() + ": is the database itself\n");
        EXPECT_EQ(qxtest::ReadFile(host.db()), db);
    }

    // A text file, a file shorter than a header, or no file: the page.
    for (const char* old : {"an old page that is long enough to be a header", "short", ""}) {
        const std::string page = host.dir.File("page.txt");
        qxtest::RemoveFile(page);
        if (*old)
            qxtest::WriteFile(page, old);
        const Result run = host.Run({"top", "--format", "markdown", "--output", page});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(qxtest::ReadFile(page).starts_with("# 10 Most Wanted Downloads\n")) << old;
    }
    EXPECT_EQ(qxtest::ReadFile(host.db()), db);
}
