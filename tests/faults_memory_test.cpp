// Runs of the built programs whose memory runs out: a database of 64 GiB
// (a sparse file, which costs the disk nothing) read under an address-space
// limit of 1 GiB, and a transfer list whose one line is longer than that. An
// allocation that fails is a read failure of that file: the old programs say
// so on standard output and exit 2 with nothing written and no file left
// that was not there, qxmerge passes over such a node, and qxdb says why.
// A counter that can have no second thread counts in one.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults_util.h"
#include "platform.h"
#include "testutil.h"

using qxtest::Record;

namespace {

namespace fs = std::filesystem;

constexpr long kLimit = 1L << 30;
constexpr std::uintmax_t kHuge = std::uintmax_t{64} << 30;

std::string SomeDatabase() {
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/01/1993", 40, 2, 'y'),
                                 {Record("CHESS.ZIP", 30, "05/01/1993"), Record("GO.ZIP", 10, "04/20/1993")});
}

// A database of 64 GiB: a header and one record, then a hole.
void WriteHugeDatabase(const std::string& path) {
    qxtest::WriteFile(path, SomeDatabase());
    fs::resize_file(path, kHuge);
}

class MemoryRunsOut : public testing::Test {
protected:
    void SetUp() override {
        if (!qxtest::IsPosix())
            GTEST_SKIP() << "skipped: address-space limits and sparse files are what the POSIX tests have";
#ifdef QX_SANITIZED
        GTEST_SKIP() << "skipped: AddressSanitizer ends a run whose allocation fails instead of letting it "
                        "throw, and needs more address space than the limit";
#endif
    }

    qxtest::Outcome Run(const char* bin, const std::vector<std::string>& args) {
        qxfault::SpawnOptions opts;
        opts.address_limit = kLimit;
        opts.catch_err = true;
        return qxtest::Run(bin, args, dir_.path().c_str(), opts, 60);
    }

    qxtest::TempDir dir_;
};

}  // namespace

TEST_F(MemoryRunsOut, ADatabaseLargerThanMemoryIsAReadFailure) {
    const std::string db = dir_.File("GT_DWNLD.DBS");
    WriteHugeDatabase(db);
    qxtest::WriteFile(dir_.File("GT_XMIT.LST"), qxtest::XmitText('0', '0', "C:\\A.ZIP") + "\r\n");
    const std::vector<std::string> names = qxtest::ListDir(dir_.path());

    qxtest::Outcome run = Run(QXCOUNT_BIN, {});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.ends_with("Cannot read " + db + ".\n")) << run.out;
    EXPECT_EQ(run.err, "");

    const std::string reason = std::strerror(ENOMEM);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"check"}, {"set", "A.ZIP", "5", "--add"}}) {
        SCOPED_TRACE(args[0]);
        run = Run(QXDB_BIN, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "qxdb: " + db + ": " + reason + "\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(fs::file_size(db), kHuge);
    std::ifstream in(db, std::ios::binary);
    std::string head(SomeDatabase().size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, SomeDatabase());
    EXPECT_EQ(qxtest::ListDir(dir_.path()), names);
}

TEST_F(MemoryRunsOut, TheMergerPassesOverANodeLargerThanMemory) {
    ASSERT_TRUE(qxtest::MakeDir(dir_.File("n1")) && qxtest::MakeDir(dir_.File("n2")));
    const std::string huge = qx::JoinPath(dir_.File("n1"), "GT_DWNLD.DBS");
    WriteHugeDatabase(huge);
    qxtest::WriteFile(qx::JoinPath(dir_.File("n2"), "GT_DWNLD.DBS"), SomeDatabase());
    qxtest::WriteFile(dir_.File("GT_DWNLD.LST"), dir_.File("n1") + "\n" + dir_.File("n2") + "\n");

    const qxtest::Outcome run = Run(QXMERGE_BIN, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Cannot read " + huge + ".\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(qxtest::ReadFile(dir_.File("GT_DWNLD.TOT")), SomeDatabase());
    EXPECT_EQ(qxtest::ListDir(dir_.path()), (std::vector<std::string>{"GT_DWNLD.LST", "GT_DWNLD.TOT", "n1", "n2"}));
}

// The merger gives the totals room ahead for as many records as every node
// left on the list may bring, where memory has it: here 100k records from
// each of 10,001 nodes (24 GB), which it has not. The run merges as one
// without the limit does.
TEST_F(MemoryRunsOut, TheMergerTakesNoRoomAheadThatMemoryLacks) {
    ASSERT_TRUE(qxtest::MakeDir(dir_.File("n1")));
    std::vector<qx::FILCTR_REC> recs;
    for (int i = 0; i < 100000; i++)
        recs.push_back(Record(("F" + std::to_string(i) + ".ZIP").c_str(), 1 + i % 9, "04/20/1993"));
    qxtest::WriteFile(qx::JoinPath(dir_.File("n1"), "GT_DWNLD.DBS"),
                      qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/01/1993", 40, 2, 'n'), recs));
    std::string list = dir_.File("n1") + "\n";
    for (int i = 0; i < 10000; i++)
        list += dir_.File("gone") + "\n";
    qxtest::WriteFile(dir_.File("GT_DWNLD.LST"), list);

    const qxtest::Outcome limited = Run(QXMERGE_BIN, {});
    const std::string totals = qxtest::ReadFile(dir_.File("GT_DWNLD.TOT"));
    const qxtest::Outcome free = qxtest::Run(QXMERGE_BIN, {}, dir_.path().c_str());
    EXPECT_EQ(limited.status, 0);
    EXPECT_EQ(free.status, 0);
    EXPECT_EQ(limited.err, "");
    EXPECT_EQ(limited.out, free.out);
    EXPECT_EQ(totals, qxtest::ReadFile(dir_.File("GT_DWNLD.TOT")));
    EXPECT_EQ(totals.size(), qx::kHedSize + recs.size() * qx::kRecSize);
}

TEST_F(MemoryRunsOut, ALineLongerThanMemoryIsAReadFailureOfTheList) {
    // Zero bytes and no line end: one line of 4 GiB.
    const std::string list = dir_.File("GT_XMIT.LST");
    qxtest::WriteFile(list, qxtest::XmitText('0', '0', "C:\\A.ZIP"));
    fs::resize_file(list, std::uintmax_t{4} << 30);
    const qxtest::Outcome run = Run(QXCOUNT_BIN, {});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.ends_with("Cannot read " + list + ".\n")) << run.out;
    EXPECT_EQ(qxtest::ListDir(dir_.path()), std::vector<std::string>{"GT_XMIT.LST"});
}

// A system that gives the counter no second thread counts the list in one,
// with the same messages and the same database as a run with the thread.
// The C library makes every further thread's stack as large as the stack
// limit, and no machine has a TiB to give.
TEST(NoSecondThread, TheCountIsTheSameInOne) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "skipped: a stack limit is what the POSIX tests have";
    std::string list;
    for (int i = 0; i < 20000; i++)
        list += qxtest::XmitText('0', i % 7 == 0 ? '1' : '0', "C:\\FILES\\F" + std::to_string(i % 50) + ".ZIP") +
                (i % 3 == 0 ? "\n" : "\r\n");
    qxtest::TempDir dir;
    std::vector<qxtest::Outcome> runs;
    std::vector<std::string> dbs;
    for (std::int64_t stack : {std::int64_t{-1}, std::int64_t{1} << 40}) {
        qxtest::WriteFile(dir.File("GT_XMIT.LST"), list);
        qxtest::WriteFile(dir.File("GT_DWNLD.DBS"), SomeDatabase());
        qxfault::SpawnOptions opts;
        opts.stack_limit = stack;
        opts.catch_err = true;
        runs.push_back(qxtest::Run(QXCOUNT_BIN, {}, dir.path().c_str(), opts, 60));
        dbs.push_back(qxtest::ReadFile(dir.File("GT_DWNLD.DBS")));
    }
    // The messages run to a megabyte: compared, not printed.
    EXPECT_EQ(runs[0].status, 0);
    EXPECT_EQ(runs[1].status, 0) << runs[1].err;
    EXPECT_TRUE(runs[1].out == runs[0].out) << "the messages differ";
    EXPECT_EQ(runs[1].err, "");
    EXPECT_TRUE(dbs[1] == dbs[0]) << "the databases differ";
    EXPECT_NE(dbs[0], SomeDatabase());
    EXPECT_EQ(qxtest::ListDir(dir.path()), (std::vector<std::string>{"GT_DWNLD.DBS", "GT_XMIT.LST"}));
}
