// Runs of the built qxranks on scratch host directories.
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "platform.h"
#include "testutil.h"

using qxtest::Record;

namespace {

const std::string kBanner = "QXRANKS by Quillandrex\nBeta version 1. Released 5/6/93\n";

// A page listing one file, as the runs below make them to tell databases apart.
std::string OneFilePage(const std::string& name, const std::string& total) {
    // The name is padded to 14 columns and so must not be longer: the subtraction is unsigned and
    // would wrap to a huge count. "A.ZIP" gets 9 spaces.
    std::string line7 = "     │ " + name + std::string(14 - name.size(), ' ') + "│     1 │" +
                        std::string(20, ' ') + "05/01/1993  │\n";
    // The total is padded to 45 columns, which with the label fills the 56 columns between the
    // borders. Padding counts bytes, which equals columns here because names and totals are plain
    // ASCII.
    std::string line9 = "     │ Total Dl= " + total + std::string(45 - total.size(), ' ') + "│\n";
    return qxtest::Cp437(
        "     ┌────────────────────────────────────────────────────────┐\n"
        "     │ 10 Most Wanted Downloads                               │\n"
        "     ├───────────────┬───────┬────────────────────────────────┤\n"
        "     │ File Name     │ Count │             Last Download Date │\n"
        "     ├───────────────┼───────┼────────────────────────────────┤\n" +
        line7 +
        "     ├───────────────┴───────┴────────────────────────────────┤\n" +
        line9 +
        "     │ Database start 04/01/1993      QXBULLT by Quillandrex  │\n"
        "     └────────────────────────────────────────────────────────┘\n");
}

// A database due for publishing, with flag 'y' and one record of count 1. The total goes into the
// header alone and need not agree with the record, so it can serve as a second mark of which
// database a page came from.
std::string OneFileDb(const std::string& name, unsigned total) {
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", total, 0, 'y'),
                                 {Record(name.c_str(), 1, "05/01/1993")});
}

// The same database as a successful run leaves it. Byte 28, the last of the 29-byte header, is the
// update flag, and nothing else may change. The string is taken by value, so the caller keeps its
// unmarked original; it must hold at least a whole header.
std::string Marked(std::string db) {
    db[28] = 'n';
    return db;
}

struct Host {
    qxtest::TempDir dir;
    std::string db() const { return dir.File("GT_DWNLD.DBS"); }
    // The working directory is the host directory, so a bare bulletin name such as BULL.TXT lands
    // there, while GTPATH leads the program to the database.
    qxtest::RunResult Run(const std::vector<std::string>& args) const {
        return qxtest::RunProgram(QXRANKS_BIN, args, dir.path().c_str(), dir.path());
    }
};

}  // namespace

TEST(QxranksRun, PublishesTheExamplePage) {
    Host host;
    // The records are stored with the lower count first, so the page has to sort them. The header
    // total is their sum, 42+117 = 159.
    const std::string before = qxtest::DatabaseBytes(
        qxtest::Header("04/01/1993", "05/06/1993", 159, 12, 'y'),
        {Record("EDITOR.ZIP", 42, "05/05/1993"), Record("CHESS.ZIP", 117, "05/04/1993")});
    qxtest::WriteFile(host.db(), before);

    qxtest::RunResult run = host.Run({"BULL.TXT", "n:THE BOARD"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(qxtest::ReadFile(host.dir.File("BULL.TXT")), qxtest::Cp437(qxtest::kExamplePage));
    EXPECT_EQ(qxtest::ReadFile(host.db()), Marked(before));

    // Nothing new since: refused, the bulletin left as it was.
    qxtest::WriteFile(host.dir.File("BULL.TXT"), "earlier bulletin");
    // The first run left the flag at 'n', so the same command is now refused. The text put in the
    // bulletin beforehand would be lost if the run opened the file for writing before looking at
    // the flag.
    run = host.Run({"BULL.TXT", "n:THE BOARD"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kBanner + "No new downloads, bulletin does not need updating.\n");
    EXPECT_EQ(qxtest::ReadFile(host.dir.File("BULL.TXT")), "earlier bulletin");
    EXPECT_EQ(qxtest::ReadFile(host.db()), Marked(before));
}

TEST(QxranksRun, OptionsChooseTheDatabase) {
    // The first argument is always the bulletin, even when it is "t". The others act from left to
    // right: "t" after "a:NODE2" picks the totals of NODE2, but "a:NODE2" after "t" sets the path
    // anew and goes back to its DBS file. "T" and "/n:BOARD" are passed over without a message.
    struct Case {
        std::vector<std::string> args;
        std::string bull;    // file written, in the host directory
        std::string marked;  // which database was published
    } cases[] = {
        {{"BULL.TXT"}, "BULL.TXT", "HOST.DBS"},
        {{"BULL.TXT", "t"}, "BULL.TXT", "HOST.TOT"},
        {{"BULL.TXT", "total"}, "BULL.TXT", "HOST.TOT"},
        {{"BULL.TXT", "T"}, "BULL.TXT", "HOST.DBS"},
        {{"t"}, "t", "HOST.DBS"},
        {{"BULL.TXT", "a:NODE2", "t"}, "BULL.TXT", "NODE2.TOT"},
        {{"BULL.TXT", "t", "a:NODE2"}, "BULL.TXT", "NODE2.DBS"},
        {{"BULL.TXT", "/n:BOARD"}, "BULL.TXT", "HOST.DBS"},
    };
    for (const Case& c : cases) {
        // A fresh host for each case, since the run before has marked one of its databases.
        Host host;
        ASSERT_TRUE(qxtest::MakeDir(host.dir.File("NODE2")));
        // All four candidates are present in each case, so a wrong choice gives a wrong page and
        // not just a failure to open. The record name and the total both tell which one was read.
        const struct {
            std::string path, name;
            unsigned total;
        } dbs[] = {
            {host.db(), "HOST.DBS", 11},
            {host.dir.File("GT_DWNLD.TOT"), "HOST.TOT", 22},
            {host.dir.File("NODE2/GT_DWNLD.DBS"), "NODE2.DBS", 33},
            {host.dir.File("NODE2/GT_DWNLD.TOT"), "NODE2.TOT", 44},
        };
        for (const auto& db : dbs)
            qxtest::WriteFile(db.path, OneFileDb(db.name, db.total));

        const std::string label = ::testing::PrintToString(c.args);
        qxtest::RunResult run = host.Run(c.args);
        EXPECT_EQ(run.status, 0) << label;
        EXPECT_EQ(run.out, kBanner) << label;
        // Checks all four databases: the chosen one must have made the page and carry the mark,
        // and the other three must be unchanged.
        for (const auto& db : dbs) {
            std::string expected = OneFileDb(db.name, db.total);
            if (db.name == c.marked) {
                EXPECT_EQ(qxtest::ReadFile(host.dir.File(c.bull)),
                          OneFilePage(db.name, std::to_string(db.total)))
                    << label;
                expected = Marked(expected);
            }
            EXPECT_EQ(qxtest::ReadFile(db.path), expected) << label << " " << db.name;
        }
    }
}

TEST(QxranksRun, MessagesAndStatuses) {
    Host host;
    qxtest::RunResult run = qxtest::RunProgram(QXRANKS_BIN, {}, nullptr);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "Cannot find GTPATH\n");
    // The missing GTPATH is reported even though the arguments are acceptable, and in the run
    // above it came before the usage text.
    run = qxtest::RunProgram(QXRANKS_BIN, {"BULL.TXT", "a:NODE2"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "Cannot find GTPATH\n");

    // Usage and the two length errors end with status 0, unlike the failures to open or read
    // further down, which give 2.
    run = host.Run({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner +
                           "QXBULLT <bulletin name> </n:BBS name> </a:alt path> </t>\n"
                           "Full path name for bulletin (max 50 chars).\n"
                           "/n:Name of bbs max length 46 bytes (optional).\n"
                           "/a:Path name of alternate node (optional).\n"
                           "/t to indicate to use total database.\n");
    // One character over the limit in both cases: 47 are accepted for the name and 50 for the
    // path.
    run = host.Run({"BULL.TXT", "n:" + std::string(48, 'N')});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + "BBS name too long.\n");
    run = host.Run({"BULL.TXT", "a:" + std::string(51, 'D')});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + "Path name too long.\n");

    // An alternate path is used as given, relative to the working directory, so the message shows
    // it without the host directory in front.
    run = host.Run({"BULL.TXT", "a:NODE2"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kBanner + "Cannot open " + qx::JoinPath("NODE2", "GT_DWNLD.DBS") + ".\n");
    EXPECT_FALSE(qxtest::FileExists(host.dir.File("NODE2")));

    // The totals of a merge of no nodes: 0 bytes.
    qxtest::WriteFile(host.dir.File("GT_DWNLD.TOT"), "");
    run = host.Run({"BULL.TXT", "t"});
    // Opening succeeds but there is no whole header to read, hence "Cannot read" and not "Cannot
    // open". The file is not filled in, and no bulletin is begun.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kBanner + "Cannot read " + host.dir.File("GT_DWNLD.TOT") + ".\n");
    EXPECT_EQ(qxtest::ReadFile(host.dir.File("GT_DWNLD.TOT")), "");
    EXPECT_FALSE(qxtest::FileExists(host.dir.File("BULL.TXT")));
}

TEST(QxranksRun, UnwritableBulletinLeavesTheDatabaseToTheNextRun) {
    Host host;
    const std::string before = OneFileDb("A.ZIP", 5);
    qxtest::WriteFile(host.db(), before);
    ASSERT_TRUE(qxtest::MakeDir(host.dir.File("BULL.TXT")));

    // Two ways for the page to fail: a directory stands at its path, or its parent directory does
    // not exist. Both runs use the same database, so the second would be refused as not due if the
    // first had marked it.
    for (const char* bull : {"BULL.TXT", "NO/SUCH/DIR/BULL.TXT"}) {
        qxtest::RunResult run = host.Run({bull});
        EXPECT_EQ(run.status, 2) << bull;
        EXPECT_EQ(run.out, kBanner + "Cannot create bulletin file.\n\n") << bull;
        EXPECT_EQ(qxtest::ReadFile(host.db()), before) << bull;
    }

    // The flag has survived both failures, so a bulletin that can be written is published at once
    // and only then is the database marked.
    qxtest::RunResult run = host.Run({"NEW.TXT"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(qxtest::ReadFile(host.dir.File("NEW.TXT")), OneFilePage("A.ZIP", "5"));
    EXPECT_EQ(qxtest::ReadFile(host.db()), Marked(before));
}

// A bulletin path naming a device is written in place: the device stays a
// device, and the database is published.
TEST(QxranksRun, BulletinOnTheNullDevice) {
    Host host;
    const std::string before = OneFileDb("A.ZIP", 5);
    qxtest::WriteFile(host.db(), before);
    const std::string null = qxtest::NullDevice();

    qxtest::RunResult run = host.Run({null});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(qxtest::ReadFile(host.db()), Marked(before));
    // Replacing the path with a finished file would leave a regular file where the device was;
    // Stat shows that this did not happen.
    qx::FileInfo info;
    ASSERT_TRUE(qx::DefaultEnv().Stat(null, info).ok());
    EXPECT_FALSE(info.regular);
    // The database is the only entry left, so the run has put no bulletin, temporary or lock file
    // in the host directory.
    EXPECT_EQ(qxtest::ListDir(host.dir.path()), std::vector<std::string>{"GT_DWNLD.DBS"});
}

// Follows the update flag between the two programs: a count sets it, a publication clears it, and
// a second publication without a count in between is refused with status 2. No database is written
// by the test, so the first count has to create it.
TEST(QxranksRun, CountingAndPublishingTakeTurns) {
    Host host;
    qxtest::WriteFile(host.dir.File("GT_XMIT.LST"),
                      qxtest::XmitText('0', '0', "C:\\FILES\\A.ZIP") + "\r\n");
    ASSERT_EQ(qxtest::RunProgram(QXCOUNT_BIN, {}, host.dir.path().c_str()).status, 0);
    EXPECT_EQ(host.Run({"BULL.TXT"}).status, 0);
    EXPECT_EQ(host.Run({"BULL.TXT"}).status, 2);
    // Counting again is enough to make a bulletin due, and the test does not rewrite the transfer
    // list for it.
    ASSERT_EQ(qxtest::RunProgram(QXCOUNT_BIN, {}, host.dir.path().c_str()).status, 0);
    EXPECT_EQ(host.Run({"BULL.TXT"}).status, 0);
    EXPECT_EQ(qxtest::ReadFile(host.db())[28], 'n');
}

TEST(QxranksRun, MemoryDoesNotGrowWithTheDatabase) {
    // A forked child starts with the resident size of this process, so the
    // large database is written piece by piece and never held here.
    Host small, large;
    qxtest::WriteFile(small.db(), OneFileDb("A.ZIP", 1));
    qxtest::WriteLargeDatabase(large.db(), 1000000);

    // The run on one record gives the size of the program itself, so the difference between the
    // two runs is what the records add.
    const long base = qxtest::PeakMemory(QXRANKS_BIN, {small.dir.File("BULL.TXT")}, small.dir.path());
    const long big = qxtest::PeakMemory(QXRANKS_BIN, {large.dir.File("BULL.TXT")}, large.dir.path());
    // A negative result means that the system gives no figure. The test is then skipped, not
    // passed.
    if (base < 0 || big < 0)
        GTEST_SKIP() << "this system does not tell the peak memory of a finished run";
    std::printf("peak memory: %ld kB with one record, %ld kB with a million\n", base, big);
    // The large database is 24 MB; reading it whole would show here.
    EXPECT_LT(big - base, 4096);
    // A small memory figure proves little if the records were not read, so the page must also list
    // a name from the large database.
    const std::string page = qxtest::ReadFile(large.dir.File("BULL.TXT"));
    EXPECT_NE(page.find("F29999"), std::string::npos);
}
