// Runs of the built qxmerge on scratch host directories.

#include <gtest/gtest.h>

#include "platform.h"
#include "testutil.h"

using qxtest::DatabaseBytes;
using qxtest::Header;
using qxtest::Record;

namespace {

const std::string kBanner = "QXMERGE by Quillandrex\nBeta version 1. Released 5/6/93\n";

// Scratch host directory for one test. It starts with neither a list nor totals, so a test writes
// just the files its case needs.
struct Host {
    qxtest::TempDir dir;
    std::string list() const { return dir.File("GT_DWNLD.LST"); }
    std::string tots() const { return dir.File("GT_DWNLD.TOT"); }
    // Expected start of the output once GTPATH has been accepted: the banner, an empty line, then
    // both paths inside the host directory. A change to this wording shows in every test that uses
    // it.
    std::string names() const { return kBanner + "\nFile names are " + list() + " and " + tots() + "\n"; }
    // Gives a node its own directory with one database in it. For "." the directory is already
    // there and the result of MakeDir is not looked at, so the host can be a node too.
    void Node(const std::string& name, const std::string& bytes) const {
        qxtest::MakeDir(dir.File(name));
        qxtest::WriteFile(dir.File(name + "/GT_DWNLD.DBS"), bytes);
    }
    // Run from inside the host directory, as the node list's relative paths need.
    qxtest::RunResult Run(long fsize_limit = -1) const {
        // The host directory is passed twice: as the value of GTPATH and as the working directory.
        return qxtest::RunProgram(QXMERGE_BIN, {"ignored", "t"}, dir.path().c_str(), dir.path(),
                                  fsize_limit);
    }
};

}  // namespace

TEST(QxmergeRun, MergesTheNodesOfTheList) {
    Host host;
    host.Node(".", DatabaseBytes(Header("04/01/1993", "05/06/1993", 12, 2, 'n'),
                                 {Record("CHESS.ZIP", 3, "05/01/1993"), Record("EDITOR.ZIP", 2, "05/06/1993")}));
    host.Node("node2", DatabaseBytes(Header("03/15/1993", "05/05/1993", 9, 1, 'n'),
                                     {Record("TETRIS.ZIP", 5, "05/05/1993"),
                                      Record("CHESS.ZIP", 4, "04/30/1993")}));
    host.Node("node3", DatabaseBytes(Header("04/20/1993", "05/06/1993", 2, 0, 'y'),
                                     {Record("EDITOR.ZIP", 1, "05/07/1993"),
                                      Record("TETRIS.ZIP", 1, "04/01/1993"),
                                      Record("QEDIT.ZIP", 1, "05/06/1993")}));
    // The old totals hold a record no node has: it must not survive.
    qxtest::WriteFile(host.tots(), DatabaseBytes(Header("01/01/1993", "01/01/1993", 1, 1, 'n'),
                                                 {Record("GONE.ZIP", 1, "01/01/1993")}));
    // The entries end in CR LF except the last, which ends with the file, so node3 is merged only
    // if an unterminated line counts. The entry "missing" has no directory: it costs one message,
    // and the run goes on to node3 and still ends with status 0.
    qxtest::WriteFile(host.list(), ".\r\nnode2\r\nmissing\r\nnode3");

    qxtest::RunResult run = host.Run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, host.names() +
                           "Update.\nAdding file.\nAdding file.\n"
                           "Update.\nAdding file.\nUpdating file stats.\n"
                           "Cannot open " + qx::JoinPath("missing", "GT_DWNLD.DBS") + ".\n"
                           "Update.\nUpdating file stats.\nUpdating file stats.\nAdding file.\n");
    // Header counts are summed: 12+9+2 = 23 and 2+1+0 = 3. Records of one name are joined under
    // the later date, so CHESS.ZIP gets 3+4 = 7 and 05/01/1993. They stand in the order in which
    // the nodes first bring them, and the flag is 'y' though only node3 has it.
    EXPECT_EQ(qxtest::ReadFile(host.tots()),
              DatabaseBytes(Header("03/15/1993", "05/05/1993", 23, 3, 'y'),
                            {Record("CHESS.ZIP", 7, "05/01/1993"), Record("EDITOR.ZIP", 3, "05/07/1993"),
                             Record("TETRIS.ZIP", 6, "05/05/1993"), Record("QEDIT.ZIP", 1, "05/06/1993")}));
}

TEST(QxmergeRun, EmptyListLeavesEmptyTotals) {
    Host host;
    qxtest::WriteFile(host.list(), "");
    qxtest::RunResult run = host.Run();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, host.names());
    // With no node merged not even a header is written, so the file exists with 0 bytes.
    EXPECT_EQ(qxtest::ReadFile(host.tots()), "");
}

TEST(QxmergeRun, Failures) {
    qxtest::RunResult run = qxtest::RunProgram(QXMERGE_BIN, {}, nullptr);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "Cannot find GTPATH\n");
    // An empty GTPATH is treated like one that is not set, with status 1 and no file names
    // printed.
    run = qxtest::RunProgram(QXMERGE_BIN, {}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, kBanner + "Cannot find GTPATH\n");

    Host host;
    // The host has no list yet. The list is needed before the totals, so this failure must not
    // create a totals file.
    run = host.Run();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, host.names() + "Cannot open " + host.list() + " for reading.\n");
    EXPECT_FALSE(qxtest::FileExists(host.tots()));

    // Now the list can be read, and a directory standing at the totals path makes creating that
    // file fail instead.
    qxtest::WriteFile(host.list(), "");
    ASSERT_TRUE(qxtest::MakeDir(host.tots()));
    run = host.Run();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, host.names() + "Cannot create " + host.tots() + ".\n");
}

TEST(QxmergeRun, WriteFailureLeavesTheTotalsAsTheyWere) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "no file-size limit (RLIMIT_FSIZE) to set on this system";
    Host host;
    std::vector<qx::FILCTR_REC> recs;
    for (int i = 0; i < 500; i++)
        recs.push_back(Record(("F" + std::to_string(i) + ".ZIP").c_str(), 1, "05/01/1993"));
    // The test itself writes this database, outside the limit that is later put on the run.
    host.Node("node1", DatabaseBytes(Header("04/01/1993", "05/06/1993", 500, 0, 'y'), recs));
    qxtest::WriteFile(host.list(), "node1\r\n");
    const std::string before = DatabaseBytes(Header("01/01/1993", "01/01/1993", 1, 0, 'n'),
                                             {Record("OLD.ZIP", 1, "01/01/1993")});
    qxtest::WriteFile(host.tots(), before);

    qxtest::RunResult run = host.Run(4096);  // the new totals need 12 kB
    EXPECT_EQ(run.status, 2);
    // All 500 records are reported as added before the write fails: 500 records of 24 bytes and a
    // 29-byte header make 12029 bytes, well over the 4096 allowed.
    EXPECT_EQ(run.out, host.names() + "Update.\n" + [] {
        std::string adds;
        for (int i = 0; i < 500; i++)
            adds += "Adding file.\n";
        return adds;
    }() + "Cannot write " + host.tots() + ".\n");
    // The old totals must be there byte for byte, which rules out writing the new ones straight
    // over them.
    EXPECT_EQ(qxtest::ReadFile(host.tots()), before);

    // With no totals before, none is left behind.
    ASSERT_TRUE(qxtest::RemoveFile(host.tots()));
    run = host.Run(4096);
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(qxtest::FileExists(host.tots()));
}
