/*
 * Checks the merging of node databases into one totals file, first piece by piece and then as
 * whole runs. The piece tests hand built headers and records straight to CombineHeaders and
 * UpFileStats. The run tests lay out a scratch directory, write the nodes' paths into the list
 * file, call RunMerge through Host::Run, and compare the status, the console text and the bytes of
 * the totals file. Nodes and list have to be in place before the run, and their order matters,
 * since it decides which header is copied, where records land and which messages come out.
 */
#include "runs.h"
#include "merging.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform.h"
#include "testutil.h"

using namespace qx;
using qxtest::DatabaseBytes;
using qxtest::Header;
using qxtest::Record;

namespace {

// Passed to each run as today's date, so that the expected text does not hang on the clock.
const CivilDate kToday{1993, 5, 6};
// Expected at the head of the console text even when the run stops at once for want of GTPATH, as
// the Failures test shows.
const std::string kBanner = "QXMERGE by Quillandrex\nBeta version 1. Released 5/6/93\n";

// A scratch directory that plays the part of GTPATH: the list and the totals lie directly in it,
// and the nodes made by Node are directories below it.
struct Host {
    qxtest::TempDir dir;
    std::string list() const { return dir.File("GT_DWNLD.LST"); }
    std::string tots() const { return dir.File("GT_DWNLD.TOT"); }
    std::string names() const { return kBanner + "\nFile names are " + list() + " and " + tots() + "\n"; }

    // A node directory holding a database of the given bytes; its path.
    std::string Node(const std::string& name, const std::string& bytes) const {
        // The directory has to be made before the file in it can be written. MakeDir's result is
        // not looked at, so a name whose directory is there already can be passed too.
        std::string node = dir.File(name);
        qxtest::MakeDir(node);
        qxtest::WriteFile(JoinPath(node, "GT_DWNLD.DBS"), bytes);
        return node;
    }
    std::string Dbs(const std::string& node) const { return JoinPath(node, "GT_DWNLD.DBS"); }

    // Replaces out with the text of this run alone, so a test can use one string for several runs
    // without clearing it.
    int Run(std::string& out) const {
        std::ostringstream console;
        int status = RunMerge({DefaultEnv(), dir.path().c_str(), kToday, console});
        out = console.str();
        return status;
    }
};

// The console text for one node whose new names all come before its known ones. A node that mixes
// them prints its messages in record order and has to be spelled out by the test. Merged(0, 0) is
// the bare "Update." line of a node without records.
std::string Merged(std::size_t adds, std::size_t updates) {
    std::string out = "Update.\n";
    for (std::size_t i = 0; i < adds; i++)
        out += "Adding file.\n";
    for (std::size_t i = 0; i < updates; i++)
        out += "Updating file stats.\n";
    return out;
}

// A node's records as its file holds them after the header.
std::string NodeRecords(const std::vector<FILCTR_REC>& recs) {
    // The header is there just to be cut off again, so its dates and counts do not matter;
    // UpFileStats takes the records alone.
    return DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'y'), recs).substr(kHedSize);
}

}  // namespace

// Both dates are taken as the earlier of the two, each on its own, and the flag comes out 'y' even
// when both headers say 'n'. In the last case 4294967290 + 10 would pass the 32-bit limit, so the
// sum stays at 4294967295 and does not wrap round to 4.
TEST(Merging, CombineHeadersKeepsEarlierDatesAndSums) {
    struct Case {
        FILCTR_HED tots, from, want;
    } cases[] = {
        {Header("04/01/1993", "05/06/1993", 10, 2, 'n'), Header("03/15/1993", "05/05/1993", 5, 1, 'n'),
         Header("03/15/1993", "05/05/1993", 15, 3, 'y')},
        {Header("03/15/1993", "05/05/1993", 10, 2, 'y'), Header("04/01/1993", "05/06/1993", 5, 1, 'n'),
         Header("03/15/1993", "05/05/1993", 15, 3, 'y')},
        // Across a year end the text order would be wrong; the ordinal date is not.
        {Header("01/01/1993", "01/02/1993", 0, 0, 'n'), Header("12/31/1992", "12/30/1992", 0, 0, 'n'),
         Header("12/31/1992", "12/30/1992", 0, 0, 'y')},
        {Header("12/31/1992", "12/30/1992", 0, 0, 'n'), Header("01/01/1993", "01/02/1993", 0, 0, 'n'),
         Header("12/31/1992", "12/30/1992", 0, 0, 'y')},
        // Totals stop at their limit.
        {Header("04/01/1993", "05/06/1993", 4294967290u, 4294967295u, 'n'),
         Header("04/01/1993", "05/06/1993", 10, 1, 'n'),
         Header("04/01/1993", "05/06/1993", 4294967295u, 4294967295u, 'y')},
    };
    for (const Case& c : cases) {
        // CombineHeaders changes its first argument in place, so it works on a copy of the case's
        // header.
        FILCTR_HED got = c.tots;
        CombineHeaders(got, c.from);
        // Headers are compared as the bytes they take in a file, with no records after them.
        EXPECT_EQ(DatabaseBytes(got, {}), DatabaseBytes(c.want, {}));
    }
}

TEST(Merging, UpFileStatsSumsCountsAndKeepsTheLaterDate) {
    DbTable tots;
    ASSERT_EQ(tots.Load(DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'y'),
                                      {Record("CHESS.ZIP", 3, "05/01/1993"), Record("OLD.ZIP", 2, "12/31/1992"),
                                       Record("HOT.ZIP", 32000, "05/01/1993"),
                                       Record("COLD.ZIP", -32000, "05/01/1993")})),
              LoadResult::Ok);

    std::ostringstream out;
    // Names are matched with their case, so chess.zip is a new file beside CHESS.ZIP and not a
    // third count for it.
    const std::string node = NodeRecords(
        {Record("CHESS.ZIP", 4, "04/30/1993"), Record("NEW.ZIP", 1, "05/02/1993"),
         Record("OLD.ZIP", 5, "01/01/1993"), Record("chess.zip", 1, "05/03/1993"),
         Record("HOT.ZIP", 1000, "05/01/1993"), Record("COLD.ZIP", -1000, "04/01/1993")});
    EXPECT_EQ(UpFileStats(node + "tail", tots, out), 0);  // a trailing piece is passed over
    // One message for each record, in the node's order: CHESS.ZIP is updated, NEW.ZIP added,
    // OLD.ZIP updated, chess.zip added, then HOT.ZIP and COLD.ZIP updated.
    EXPECT_EQ(out.str(), "Update.\nUpdating file stats.\nAdding file.\nUpdating file stats.\n"
                         "Adding file.\nUpdating file stats.\nUpdating file stats.\n");
    // Updated records stay where they were and new ones go to the end. The header is as it was
    // loaded, for UpFileStats leaves it alone. 32000 + 1000 stops at 32767 and -32000 - 1000 at
    // -32768.
    EXPECT_EQ(tots.bytes(),
              DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'y'),
                            {Record("CHESS.ZIP", 7, "05/01/1993"), Record("OLD.ZIP", 7, "01/01/1993"),
                             Record("HOT.ZIP", 32767, "05/01/1993"),
                             Record("COLD.ZIP", -32768, "05/01/1993"),
                             Record("NEW.ZIP", 1, "05/02/1993"), Record("chess.zip", 1, "05/03/1993")}));
}

// A node's records are looked up many at a time; a name that a node holds
// more than once is added by the first and summed by the others, wherever
// they fall.
TEST(Merging, UpFileStatsOfANodeHoldingANameMoreThanOnce) {
    DbTable tots;
    tots.Create(Header("04/01/1993", "05/06/1993", 0, 0, 'y'));
    std::vector<FILCTR_REC> recs, want;
    for (int i = 0; i < 60; i++) {
        // Sixty records share twenty names, so each name comes back at a distance of twenty:
        // F10.ZIP is at 10, 30 and 50.
        const std::string name = "F" + std::to_string(i % 20) + ".ZIP";
        // Record 30 alone has the later date. It is the second of the three for F10.ZIP, so the
        // date has to replace the first one's and then outlast the third one's.
        recs.push_back(Record(name.c_str(), 1 + i, i == 30 ? "05/02/1993" : "05/01/1993"));
        // The three counts sum to 63 + 3i: for F10.ZIP they are 11, 31 and 51, which make 93.
        if (i < 20)  // counts 1 + i, 21 + i and 41 + i
            want.push_back(Record(name.c_str(), 63 + 3 * i, i == 10 ? "05/02/1993" : "05/01/1993"));
    }
    std::ostringstream out;
    UpFileStats(NodeRecords(recs), tots, out);
    // The first twenty records are all new names and the other forty all repeats, which is the
    // order Merged writes.
    EXPECT_EQ(out.str(), Merged(20, 40));
    EXPECT_EQ(tots.bytes(), DatabaseBytes(Header("04/01/1993", "05/06/1993", 0, 0, 'y'), want));
}

TEST(Merging, UpFileStatsOfANodeWithoutRecordsPrintsUpdateOnly) {
    DbTable tots;
    tots.Create(Header("04/01/1993", "05/06/1993", 0, 0, 'y'));
    std::ostringstream out;
    UpFileStats("", tots, out);
    EXPECT_EQ(out.str(), "Update.\n");
    EXPECT_EQ(tots.size(), 0u);
}

// With one node the totals are that node's file byte for byte. The header is copied rather than
// combined, for combining would have turned the flag to 'y'.
TEST(Merging, SingleNodeGivesItsOwnDatabase) {
    Host host;
    const std::string db = DatabaseBytes(Header("04/01/1993", "05/06/1993", 12, 3, 'n'),
                                         {Record("CHESS.ZIP", 9, "05/01/1993"),
                                          Record("EDITOR.ZIP", 3, "05/06/1993")});
    qxtest::WriteFile(host.list(), host.Node("node1", db) + "\r\n");
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(out, host.names() + Merged(2, 0));
    EXPECT_EQ(qxtest::ReadFile(host.tots()), db);  // flag 'n' included
}

TEST(Merging, TwoNodesInDifferentOrders) {
    Host host;
    const std::string a = host.Node("a", DatabaseBytes(Header("04/01/1993", "05/06/1993", 7, 1, 'n'),
                                                       {Record("X.ZIP", 3, "05/01/1993"),
                                                        Record("Y.ZIP", 1, "04/02/1993")}));
    const std::string b = host.Node("b", DatabaseBytes(Header("03/15/1993", "05/05/1993", 5, 2, 'n'),
                                                       {Record("Y.ZIP", 2, "04/03/1993"),
                                                        Record("Z.ZIP", 6, "05/05/1993"),
                                                        Record("X.ZIP", 4, "04/30/1993")}));
    qxtest::WriteFile(host.list(), a + "\r\n" + b + "\r\n");
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    // The first node finds an empty table, so both its records are added. The second updates
    // Y.ZIP, adds Z.ZIP and updates X.ZIP, an order Merged cannot express.
    EXPECT_EQ(out, host.names() + Merged(2, 0) +
                       "Update.\nUpdating file stats.\nAdding file.\nUpdating file stats.\n");
    // The header takes the second node's earlier dates and the sums 7 + 5 and 1 + 2. X.ZIP is 3 +
    // 4 with the first node's later date, Y.ZIP is 1 + 2 with the second's.
    EXPECT_EQ(qxtest::ReadFile(host.tots()),
              DatabaseBytes(Header("03/15/1993", "05/05/1993", 12, 3, 'y'),
                            {Record("X.ZIP", 7, "05/01/1993"), Record("Y.ZIP", 3, "04/03/1993"),
                             Record("Z.ZIP", 6, "05/05/1993")}));

    // The other way round the first node's order leads.
    qxtest::WriteFile(host.list(), b + "\n" + a + "\n");
    // The totals of the run before are still there; were they merged into, the header's 12 would
    // come out as 24.
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(qxtest::ReadFile(host.tots()),
              DatabaseBytes(Header("03/15/1993", "05/05/1993", 12, 3, 'y'),
                            {Record("Y.ZIP", 3, "04/03/1993"), Record("Z.ZIP", 6, "05/05/1993"),
                             Record("X.ZIP", 7, "05/01/1993")}));
}

// The third node is combined with a header that is itself a sum: the header counts 1 + 1 + 1 give
// 3, and the file's 10 + 11 + 12 give 33.
TEST(Merging, ThreeNodesSumEverything) {
    Host host;
    std::string list;
    for (int i = 0; i < 3; i++)
        list += host.Node("n" + std::to_string(i),
                          DatabaseBytes(Header("04/01/1993", "05/06/1993", 1, 0, 'y'),
                                        {Record("SAME.ZIP", 10 + i, "05/01/1993")})) +
                "\n";
    qxtest::WriteFile(host.list(), list);
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(qxtest::ReadFile(host.tots()),
              DatabaseBytes(Header("04/01/1993", "05/06/1993", 3, 0, 'y'),
                            {Record("SAME.ZIP", 33, "05/01/1993")}));
}

TEST(Merging, UnreadableNodesArePassedOver) {
    Host host;
    // No such directory is made, so the open itself fails and the message is "Cannot open"; the
    // other bad nodes open or exist and give "Cannot read".
    const std::string missing = host.dir.File("nowhere");
    const std::string empty = host.Node("empty", "");
    // 28 bytes are refused in the same way as none at all.
    const std::string shortdb = host.Node("short", std::string(28, 's'));
    const std::string good = host.Node("good", DatabaseBytes(Header("04/01/1993", "05/06/1993", 2, 0, 'n'),
                                                             {Record("A.ZIP", 2, "05/01/1993")}));
    const std::string folder = host.dir.File("folder");  // its database is a directory
    qxtest::MakeDir(folder);
    qxtest::MakeDir(host.Dbs(folder));
    // A trailing piece of fewer than 24 bytes ends the records.
    const std::string tail = host.Node("tail", DatabaseBytes(Header("04/01/1993", "05/06/1993", 3, 1, 'n'),
                                                             {Record("A.ZIP", 1, "05/06/1993"),
                                                              Record("B.ZIP", 2, "05/02/1993")}) +
                                                   std::string(23, 't'));
    // The readable nodes stand among the bad ones, so the run has to go on after each kind of
    // failure, and it still ends with status 0.
    qxtest::WriteFile(host.list(), missing + "\n" + empty + "\n" + shortdb + "\n" + good + "\n" +
                                       folder + "\n" + tail + "\n");
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(out, host.names() + "Cannot open " + host.Dbs(missing) + ".\n" + "Cannot read " +
                       host.Dbs(empty) + ".\n" + "Cannot read " + host.Dbs(shortdb) + ".\n" +
                       Merged(1, 0) + "Cannot read " + host.Dbs(folder) + ".\n" +
                       "Update.\nUpdating file stats.\nAdding file.\n");
    // Only the nodes good and tail count: 2 + 3 and 0 + 1 in the header, 2 + 1 for A.ZIP with the
    // later date. The 23 odd bytes make no record.
    EXPECT_EQ(qxtest::ReadFile(host.tots()),
              DatabaseBytes(Header("04/01/1993", "05/06/1993", 5, 1, 'y'),
                            {Record("A.ZIP", 3, "05/06/1993"), Record("B.ZIP", 2, "05/02/1993")}));
}

// The totals take no permission bit that a node they hold lacks: a private
// node's counts are as private in the totals. Nodes passed over count for
// nothing, and totals of no node keep their own bits.
TEST(Merging, TotalsAreNoMoreOpenThanTheMostPrivateNode) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "skipped: Windows keeps no permission bits";
    const std::string db =
        DatabaseBytes(Header("04/01/1993", "05/06/1993", 2, 0, 'n'), {Record("A.ZIP", 2, "05/01/1993")});
    // The expected bits are those that the old totals and all merged nodes have in common: 0666,
    // 0640 and 0604 share just 0600.
    const struct {
        const char* what;
        std::vector<unsigned> nodes;  // each node's bits; 0: a node that cannot be read
        unsigned old_tots, tots;
    } cases[] = {
        {"nodes and totals alike", {0644, 0644}, 0644, 0644},
        {"a node of its owner's group only", {0644, 0640}, 0644, 0640},
        {"nodes private each in its own way", {0640, 0604}, 0666, 0600},
        {"totals more private than the nodes", {0644}, 0600, 0600},
        {"a private node passed over", {0644, 0}, 0644, 0644},
        {"no node merged", {}, 0640, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case, so that no node or mode is left over from the one
        // before.
        Host host;
        std::string listed;
        for (std::size_t i = 0; i < c.nodes.size(); i++) {
            const std::string node = host.Node("node" + std::to_string(i), c.nodes[i] != 0 ? db : "");
            // The node that cannot be read gets 0600. If it counted, the totals of its case would
            // come out as 0600 and not as the expected 0644.
            qxtest::SetMode(host.Dbs(node), c.nodes[i] != 0 ? c.nodes[i] : 0600);
            listed += node + "\n";
        }
        qxtest::WriteFile(host.list(), listed);
        // The old totals have to exist before their bits can be set; being empty, they differ from
        // case to case in nothing but those bits.
        qxtest::WriteFile(host.tots(), "");
        qxtest::SetMode(host.tots(), c.old_tots);
        std::string out;
        ASSERT_EQ(host.Run(out), 0) << out;
        EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(host.tots()).permissions()), c.tots);
    }
}

// The node that cannot be opened stands first in the list, yet the next one still counts as the
// first: its flag stays 'n', which a combined header would not have.
TEST(Merging, FirstReadableNodeHeaderIsCopiedAsItIs) {
    Host host;
    const std::string db = DatabaseBytes(Header("04/01/1993", "05/06/1993", 2, 0, 'n'), {});
    qxtest::WriteFile(host.list(), host.dir.File("gone") + "\n" + host.Node("only", db) + "\n");
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(qxtest::ReadFile(host.tots()), db);
}

TEST(Merging, NothingMergedLeavesTheTotalsEmpty) {
    struct Case {
        const char* what;
        std::string list;
        std::string said;  // after the file names
    };
    Host host;
    const std::string gone = host.dir.File("gone");
    // In the second case the byte 0x1A comes before the path of a node that could be read, so the
    // list ends there, the node is not reached and nothing is said of it.
    const Case cases[] = {
        {"empty list", "", ""},
        {"only end of text", "\x1A" + host.Node("n", DatabaseBytes(Header("04/01/1993", "05/06/1993", 1, 0, 'y'), {})),
         ""},
        {"no node opens", gone + "\r\n", "Cannot open " + host.Dbs(gone) + ".\n"},
    };
    for (const Case& c : cases) {
        // An old totals file holding records is replaced all the same.
        qxtest::WriteFile(host.tots(), DatabaseBytes(Header("01/01/1993", "01/01/1993", 9, 9, 'y'),
                                                     {Record("OLD.ZIP", 9, "01/01/1993")}));
        qxtest::WriteFile(host.list(), c.list);
        std::string out;
        ASSERT_EQ(host.Run(out), 0) << c.what;
        EXPECT_EQ(out, host.names() + c.said) << c.what;
        // Empty means no bytes at all, not a header without records.
        EXPECT_EQ(qxtest::ReadFile(host.tots()), "") << c.what;
    }
    // Without an old one, an empty one is created.
    ASSERT_TRUE(qxtest::RemoveFile(host.tots()));
    qxtest::WriteFile(host.list(), "");
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(qxtest::ReadFile(host.tots()), "");
}

// CHESS.ZIP is in both the old totals and the node. Merging into the old file would print an
// update, sum 100 + 3 and keep the date of 1999; the expected bytes are the node's own.
TEST(Merging, OldTotalsAreNeverMergedInto) {
    Host host;
    qxtest::WriteFile(host.tots(), DatabaseBytes(Header("01/01/1990", "01/01/1990", 500, 50, 'n'),
                                                 {Record("OLD.ZIP", 40, "01/01/1990"),
                                                  Record("CHESS.ZIP", 100, "12/31/1999")}));
    const std::string db = DatabaseBytes(Header("04/01/1993", "05/06/1993", 3, 0, 'y'),
                                         {Record("CHESS.ZIP", 3, "05/01/1993")});
    qxtest::WriteFile(host.list(), host.Node("node1", db) + "\n");
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(out, host.names() + Merged(1, 0));
    EXPECT_EQ(qxtest::ReadFile(host.tots()), db);
}

TEST(Merging, ListLinesAreReadWhole) {
    Host host;
    // A node path far longer than any fixed field, and a last line without a
    // line end. Windows takes paths of up to 260 bytes.
    std::string deep = "deep";
    qxtest::MakeDir(host.dir.File(deep));
    // Each step goes one directory of 30 letters deeper, and each level is made before the next.
    // Eight steps add 248 characters to the path; the four on Windows add 124 and stay below its
    // limit.
    for (int i = 0; i < (qxtest::IsPosix() ? 8 : 4); i++) {
        deep += "/" + std::string(30, static_cast<char>('a' + i));
        qxtest::MakeDir(host.dir.File(deep));
    }
    const std::string first = host.Node(deep, DatabaseBytes(Header("04/01/1993", "05/06/1993", 1, 0, 'n'),
                                                            {Record("A.ZIP", 1, "05/01/1993")}));
    const std::string last = host.Node("last", DatabaseBytes(Header("04/01/1993", "05/06/1993", 1, 0, 'n'),
                                                             {Record("B.ZIP", 1, "05/02/1993")}));
    // A node that could be merged, so if the list were read on past the 0x1A, a third "Update."
    // and C.ZIP would show it.
    const std::string after = host.Node("after", DatabaseBytes(Header("04/01/1993", "05/06/1993", 1, 0, 'n'),
                                                               {Record("C.ZIP", 1, "05/03/1993")}));
    // Makes sure the path really is long, whatever the length of the scratch directory's own name.
    ASSERT_GT(first.size(), qxtest::IsPosix() ? 250u : 150u);
    struct Case {
        std::string list;
        std::string want;
    } cases[] = {
        {first + "\r\n" + last,
         DatabaseBytes(Header("04/01/1993", "05/06/1993", 2, 0, 'y'),
                       {Record("A.ZIP", 1, "05/01/1993"), Record("B.ZIP", 1, "05/02/1993")})},
        // A byte 0x1A ends the list; carriage returns inside a line are dropped.
        {first + "\r\n" + host.dir.File("la\rst") + "\x1A\r\n" + after + "\r\n",
         DatabaseBytes(Header("04/01/1993", "05/06/1993", 2, 0, 'y'),
                       {Record("A.ZIP", 1, "05/01/1993"), Record("B.ZIP", 1, "05/02/1993")})},
    };
    for (const Case& c : cases) {
        qxtest::WriteFile(host.list(), c.list);
        std::string out;
        ASSERT_EQ(host.Run(out), 0);
        // Two nodes with one new file each. In the second case this also shows that "la\rst" was
        // found as the node last.
        EXPECT_EQ(out, host.names() + Merged(1, 0) + Merged(1, 0));
        EXPECT_EQ(qxtest::ReadFile(host.tots()), c.want);
    }
}

// An empty line is a node with an empty path. It is tried like the others and does not end the
// list, so the node after it is still merged.
TEST(Merging, EmptyLineNamesTheRootDatabase) {
    Host host;
    const std::string root = JoinPath("", "GT_DWNLD.DBS");
    // With a database in that place the run would merge it, and the expected "Cannot open" would
    // not appear.
    if (qxtest::FileExists(root))
        GTEST_SKIP() << "a database lies in the root directory";
    const std::string node = host.Node("n", DatabaseBytes(Header("04/01/1993", "05/06/1993", 1, 0, 'n'), {}));
    qxtest::WriteFile(host.list(), "\r\n" + node + "\r\n");
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(out, host.names() + "Cannot open " + root + ".\n" + Merged(0, 0));
}

TEST(Merging, Failures) {
    Host host;
    std::ostringstream console;
    // A missing GTPATH and an empty one are treated alike: status 1, and the run stops before it
    // names its files.
    EXPECT_EQ(RunMerge({DefaultEnv(), nullptr, kToday, console}), 1);
    EXPECT_EQ(console.str(), kBanner + "Cannot find GTPATH\n");
    // Empties the stream; otherwise the second run's text would follow the first's.
    console.str("");
    EXPECT_EQ(RunMerge({DefaultEnv(), "", kToday, console}), 1);
    EXPECT_EQ(console.str(), kBanner + "Cannot find GTPATH\n");

    std::string out;
    // No list has been written yet. The run ends with status 2 and must not have created the
    // totals by then.
    EXPECT_EQ(host.Run(out), 2);
    EXPECT_EQ(out, host.names() + "Cannot open " + host.list() + " for reading.\n");
    EXPECT_FALSE(qxtest::FileExists(host.tots()));

    // A totals path that cannot be opened for update nor created.
    qxtest::WriteFile(host.list(), "");
    ASSERT_TRUE(qxtest::MakeDir(host.tots()));
    EXPECT_EQ(host.Run(out), 2);
    EXPECT_EQ(out, host.names() + "Cannot create " + host.tots() + ".\n");
    // Succeeds only if the directory is still there and empty, so it also shows that the failed
    // run neither replaced it nor left anything in it.
    ASSERT_EQ(::rmdir(host.tots().c_str()), 0);
}

// The list has to be found unreadable before the totals are touched: they are not created when
// missing, and old ones keep their bytes.
TEST(Merging, ListReadErrorLeavesTheTotalsAsTheyWere) {
    Host host;
    ASSERT_TRUE(qxtest::MakeDir(host.list()));  // opens, but cannot be read
    std::string out;
    EXPECT_EQ(host.Run(out), 2);
    EXPECT_EQ(out, host.names() + "Cannot read " + host.list() + ".\n");
    EXPECT_FALSE(qxtest::FileExists(host.tots()));

    const std::string old = DatabaseBytes(Header("01/01/1993", "01/01/1993", 1, 0, 'n'),
                                          {Record("OLD.ZIP", 1, "01/01/1993")});
    qxtest::WriteFile(host.tots(), old);
    EXPECT_EQ(host.Run(out), 2);
    EXPECT_EQ(qxtest::ReadFile(host.tots()), old);
}
