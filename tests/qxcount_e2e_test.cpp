// Runs of the built qxcount on scratch host directories.
#include <filesystem>

#include <gtest/gtest.h>

#include "dates.h"
#include "platform.h"
#include "testutil.h"

using qxtest::Record;
using qxtest::XmitText;

namespace {

// Expected output opens with these two lines. names() starts with a newline of its own, so a blank
// line stands between them and the file names, while the GTPATH error follows them directly.
const std::string kBanner = "QXCOUNT by Quillandrex\nBeta version 1. Released 5/6/93\n";

// The date comes from qx's own local clock and formatter, so it has the layout the records hold;
// the size is passed along, so the text needs no terminating zero.
std::string Today() {
    qx::DateText today = qx::MakeDateText(qx::DefaultEnv().LocalToday());
    return std::string(today.data(), today.size());
}

// Each test makes a Host of its own, so no run sees another test's files. The expected messages
// take their paths from the same directory that the program gets as GTPATH.
struct Host {
    qxtest::TempDir dir;
    std::string xmit() const { return dir.File("GT_XMIT.LST"); }
    std::string db() const { return dir.File("GT_DWNLD.DBS"); }
    // The text has no newline at its end: on the console the first "Update." or an error follows
    // the database's name directly.
    std::string names() const { return "\nFile names are " + xmit() + " and " + db(); }
    qxtest::RunResult Run(long fsize_limit = -1) const {
        return qxtest::RunProgram(QXCOUNT_BIN, {}, dir.path().c_str(), {}, fsize_limit);
    }
};

}  // namespace

TEST(QxcountRun, CountsTheListIntoTheDatabase) {
    Host host;
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(
                                     qxtest::Header("04/01/1993", "05/01/1993", 100, 7, 'n'),
                                     {Record("CHESS.ZIP", 99, "05/01/1993")}));
    // Three of the five entries count. CHESS.ZIP is known and goes from 99 to 100; ATLAS.ZIP and
    // Tail.zip are new. The entry whose first flag is '1' is passed over, and the 0x1A byte ends
    // the list before AFTER.ZIP.
    qxtest::WriteFile(host.xmit(), XmitText('0', '0', "C:\\FILES\\GAMES\\CHESS.ZIP") + "\r\n" +
                                       XmitText('0', '1', "E:\\CDROM\\ATLAS.ZIP") + "\r\n" +
                                       XmitText('1', '0', "C:\\UPLOADS\\MINE.ZIP") + "\r\n" +
                                       XmitText('0', '0', std::string(200, 'L') + "\\Tail.zip") +
                                       "\r\n\x1A" + XmitText('0', '0', "C:\\AFTER.ZIP") + "\r\n");
    qxtest::RunResult run = host.Run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + host.names() +
                           "Update.\nUpdating file stats.\n"
                           "Update.\nAdding file.\n"
                           "Update.\nAdding file.\n");
    const std::string today = Today();
    // The total goes from 100 to 103, and the CD-ROM count from 7 to 8 for the entry whose second
    // flag is '1', which is in the total as well. The start date stays, new records follow in list
    // order, and the long path is cut to its last component.
    EXPECT_EQ(qxtest::ReadFile(host.db()),
              qxtest::DatabaseBytes(qxtest::Header("04/01/1993", today.c_str(), 103, 8, 'y'),
                                    {Record("CHESS.ZIP", 100, today.c_str()),
                                     Record("ATLAS.ZIP", 1, today.c_str()),
                                     Record("Tail.zip", 1, today.c_str())}));
}

TEST(QxcountRun, WithoutGtpath) {
    qxtest::RunResult run = qxtest::RunProgram(QXCOUNT_BIN, {}, nullptr);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "Cannot find GTPATH\n");
    // A GTPATH set to nothing must end like one that is not set, with status 1 and not the 2 of a
    // file failure.
    run = qxtest::RunProgram(QXCOUNT_BIN, {}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "Cannot find GTPATH\n");
}

TEST(QxcountRun, FailuresLeaveTheDatabaseAsItWas) {
    Host host;
    qxtest::RunResult run = host.Run();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kBanner + host.names() + "Cannot open " + host.xmit() + " for reading.\n");
    EXPECT_FALSE(qxtest::FileExists(host.db()));

    qxtest::WriteFile(host.xmit(), XmitText('0', '0', "C:\\A.ZIP") + "\n");
    // 28 bytes are one short of the 29-byte header, so the file cannot be read as a database.
    const std::string damaged(28, 'd');
    qxtest::WriteFile(host.db(), damaged);
    run = host.Run();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, kBanner + host.names() + "Cannot read " + host.db() + ".\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), damaged);
}

TEST(QxcountRun, WriteFailureLeavesTheDatabaseAsItWas) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "no file-size limit (RLIMIT_FSIZE) to set on this system";
    Host host;
    std::string list;
    // The names all differ, so each entry adds a record: with the old one that makes 29 + 24 * 501
    // = 12053 bytes, well over the limit of 4096.
    for (int i = 0; i < 500; i++)
        list += XmitText('0', '0', "C:\\F" + std::to_string(i) + ".ZIP") + "\r\n";
    qxtest::WriteFile(host.xmit(), list);
    const std::string before = qxtest::DatabaseBytes(
        qxtest::Header("04/01/1993", "05/01/1993", 1, 0, 'n'), {Record("OLD.ZIP", 1, "05/01/1993")});
    qxtest::WriteFile(host.db(), before);

    qxtest::RunResult run = host.Run(4096);  // the new database needs 12 kB
    EXPECT_EQ(run.status, 2);
    // The write error comes after the last entry's messages, so the counting was done before the
    // new database failed to fit.
    EXPECT_TRUE(run.out.ends_with("Update.\nAdding file.\nCannot write " + host.db() + ".\n"));
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);

    // With no database before, none is left behind.
    ASSERT_TRUE(qxtest::RemoveFile(host.db()));
    run = host.Run(4096);
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(qxtest::FileExists(host.db()));
}

TEST(QxcountRun, ReplacementKeepsPermissionsAndFollowsSymlinks) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "permission bits and symbolic links are POSIX's (wine makes no links)";
    namespace fs = std::filesystem;
    Host host;
    qxtest::WriteFile(host.xmit(), XmitText('0', '0', "C:\\A.ZIP") + "\n");
    qxtest::WriteFile(host.dir.File("real.dbs"), "");
    qxtest::SetMode(host.dir.File("real.dbs"), 0640);
    // The link's target is relative to the link's own directory, so it names the real.dbs beside
    // it, whose zero bytes count as a new database.
    fs::create_symlink("real.dbs", host.db());

    ASSERT_EQ(host.Run().status, 0);
    // Renaming a new file over the link's own name would leave a plain file here.
    EXPECT_TRUE(fs::is_symlink(host.db()));
    EXPECT_EQ(fs::status(host.dir.File("real.dbs")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(fs::file_size(host.dir.File("real.dbs")), 29u + 24u);
}

TEST(QxcountRun, FailedFirstRunThroughASymlinkKeepsTheLink) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "file-size limits and symbolic links are POSIX's (wine makes no links)";
    Host host;
    std::string list;
    for (int i = 0; i < 500; i++)
        list += XmitText('0', '0', "C:\\F" + std::to_string(i) + ".ZIP") + "\r\n";
    qxtest::WriteFile(host.xmit(), list);
    std::filesystem::create_symlink("real.dbs", host.db());  // dangling: the database is new

    EXPECT_EQ(host.Run(4096).status, 2);
    EXPECT_TRUE(std::filesystem::is_symlink(host.db()));
    EXPECT_FALSE(qxtest::FileExists(host.dir.File("real.dbs")));

    // The same link without the limit: the run creates the target it points to, so the failure
    // before it left nothing in the way.
    ASSERT_EQ(host.Run().status, 0);
    EXPECT_EQ(qxtest::ReadFile(host.dir.File("real.dbs")).size(), 29u + 24u * 500u);
}

// The console goes out through a buffer of its own; a run that prints far more
// than it holds must still print every byte, in order.
TEST(QxcountRun, LongConsoleOutputArrivesWhole) {
    Host host;
    std::string list, want = kBanner + host.names();
    for (int i = 0; i < 30000; i++) {
        const std::string name = "F" + std::to_string(i % 9000) + ".ZIP";
        list += XmitText('0', '0', "C:\\FILES\\" + name) + "\r\n";
        // The first 9000 entries add a record, the other 21000 meet a name again: 9000 * 21 +
        // 21000 * 29 = 798000 bytes, and the opening lines.
        want += i < 9000 ? "Update.\nAdding file.\n" : "Update.\nUpdating file stats.\n";
    }
    qxtest::WriteFile(host.xmit(), list);
    qxtest::RunResult run = host.Run();
    EXPECT_EQ(run.status, 0);
    ASSERT_GT(want.size(), 512u * 1024);  // twice the buffer and more
    EXPECT_EQ(run.out.size(), want.size());
    // Compared as a truth value, so that a mismatch does not print two texts of nearly 800 kB.
    EXPECT_TRUE(run.out == want);
}
