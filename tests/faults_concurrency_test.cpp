// Runs of the built programs on one host at the same moment: the writers of
// a database take turns, so no count and no flag is lost.
#include <cstdio>

#include <gtest/gtest.h>

#include "faults_util.h"
#include "testutil.h"

namespace {

int Sized(int n) {
    return std::max(1, static_cast<int>(n * qxfault::Scale()));
}

// A counter run on the host to its end; the database it leaves.
std::string CountOnce(const std::string& host) {
    EXPECT_EQ(qxfault::Run(QXCOUNT_BIN, {}, host.c_str()).status, 0);
    return qxtest::ReadFile(host + "/GT_DWNLD.DBS");
}

}  // namespace

TEST(ConcurrencyFault, TwoCountersAtOnceCountEveryLineOfBoth) {
    qxtest::TempDir host, copy;
    qxtest::WriteFile(host.File("GT_XMIT.LST"), qxfault::BigXmitList(Sized(300000), 50000, 7));
    qxtest::WriteFile(host.File("GT_DWNLD.DBS"), qxfault::BigDatabase(Sized(20000), 'n', 8));
    qxfault::CopyFiles(host.path(), copy.path());

    for (int round = 1; round <= 3; round++) {
        // What two runs one after the other make of the same database.
        const double start = qxfault::Now();
        CountOnce(copy.path());
        const double single = qxfault::Now() - start;
        const std::string expected = CountOnce(copy.path());

        qxtest::TempDir outs;
        qxfault::SpawnOptions a, b;
        a.out_path = outs.File("a");
        b.out_path = outs.File("b");
        const double t0 = qxfault::Now();
        pid_t pa = qxfault::Spawn(QXCOUNT_BIN, {}, host.path().c_str(), a);
        pid_t pb = qxfault::Spawn(QXCOUNT_BIN, {}, host.path().c_str(), b);
        EXPECT_EQ(qxfault::Wait(pa), 0);
        EXPECT_EQ(qxfault::Wait(pb), 0);
        std::printf("round %d: one run %.3f s, both together %.3f s\n", round, single,
                    qxfault::Now() - t0);
        ASSERT_EQ(qxtest::ReadFile(host.File("GT_DWNLD.DBS")), expected) << "round " << round;
    }
}

namespace {

struct Published {
    std::string db;
    std::string page;
};

// The database and page that a counter run and a bulletin run leave when
// they run one after the other in the given order, from the host's files.
Published InOrder(const std::string& host, bool ranks_first) {
    qxtest::TempDir copy;
    qxfault::CopyFiles(host, copy.path());
    const std::string bull = copy.File("BULL.TXT");
    auto publish = [&] { EXPECT_EQ(qxfault::Run(QXRANKS_BIN, {bull}, copy.path().c_str()).status, 0); };
    if (ranks_first)
        publish();
    CountOnce(copy.path());
    if (!ranks_first)
        publish();
    return {qxtest::ReadFile(copy.File("GT_DWNLD.DBS")), qxtest::ReadFile(bull)};
}

}  // namespace

TEST(ConcurrencyFault, BulletinDuringCountLosesNoCountAndNoFlag) {
    qxtest::TempDir host;
    qxtest::WriteFile(host.File("GT_XMIT.LST"), qxfault::BigXmitList(Sized(300000), 50000, 9));
    const std::string before = qxfault::BigDatabase(Sized(20000), 'y', 10);
    qxtest::WriteFile(host.File("GT_DWNLD.DBS"), before);
    const Published ranks_first = InOrder(host.path(), true);
    const Published count_first = InOrder(host.path(), false);
    ASSERT_NE(ranks_first.page, count_first.page);
    ASSERT_NE(ranks_first.db, count_first.db);

    qxtest::TempDir copy;
    qxfault::CopyFiles(host.path(), copy.path());
    const double start = qxfault::Now();
    CountOnce(copy.path());
    const double single = qxfault::Now() - start;

    // The bulletin run starts from together with the counter to well into
    // its run, so it finds the database free or waits for the counter.
    const double starts[] = {0, 0, 0.02, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.7};
    int first = 0, second = 0;
    for (double at : starts) {
        qxtest::WriteFile(host.File("GT_DWNLD.DBS"), before);
        std::remove(host.File("BULL.TXT").c_str());
        pid_t count = qxfault::Spawn(QXCOUNT_BIN, {}, host.path().c_str());
        qxfault::SleepFor(at * single);
        pid_t ranks = qxfault::Spawn(QXRANKS_BIN, {host.File("BULL.TXT")}, host.path().c_str());
        EXPECT_EQ(qxfault::Wait(count), 0);
        EXPECT_EQ(qxfault::Wait(ranks), 0);

        const Published got{qxtest::ReadFile(host.File("GT_DWNLD.DBS")),
                            qxtest::ReadFile(host.File("BULL.TXT"))};
        if (got.db == ranks_first.db && got.page == ranks_first.page) {
            first++;
        } else if (got.db == count_first.db && got.page == count_first.page) {
            second++;
        } else {
            ADD_FAILURE() << "bulletin run started " << at * single
                          << " s into the count left a database and page of neither order";
        }
    }
    std::printf("count run %.3f s; the bulletin came first %d times, second %d times\n", single,
                first, second);
    EXPECT_GT(second, 0) << "no bulletin run met a counter holding the database";
}

namespace {

const std::vector<std::string> kEdit = {"remove", "F0000*"};

// The database a counter run and an edit leave when they run one after the
// other in the given order, from the host's files.
std::string EditInOrder(const std::string& host, bool edit_first) {
    qxtest::TempDir copy;
    qxfault::CopyFiles(host, copy.path());
    auto edit = [&] { EXPECT_EQ(qxfault::Run(QXDB_BIN, kEdit, copy.path().c_str()).status, 0); };
    if (edit_first)
        edit();
    CountOnce(copy.path());
    if (!edit_first)
        edit();
    return qxtest::ReadFile(copy.File("GT_DWNLD.DBS"));
}

}  // namespace

TEST(ConcurrencyFault, EditDuringCountLosesNothing) {
    qxtest::TempDir host;
    qxtest::WriteFile(host.File("GT_XMIT.LST"), qxfault::BigXmitList(Sized(300000), 50000, 11));
    const std::string before = qxfault::BigDatabase(Sized(20000), 'n', 12);
    qxtest::WriteFile(host.File("GT_DWNLD.DBS"), before);
    // Removed first, the names the list downloads come back at the end;
    // counted first, they are gone.
    const std::string edit_first = EditInOrder(host.path(), true);
    const std::string count_first = EditInOrder(host.path(), false);
    ASSERT_NE(edit_first, count_first);

    qxtest::TempDir copy;
    qxfault::CopyFiles(host.path(), copy.path());
    const double start = qxfault::Now();
    CountOnce(copy.path());
    const double single = qxfault::Now() - start;

    const double starts[] = {0, 0, 0.02, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.7};
    int first = 0, second = 0;
    for (double at : starts) {
        qxtest::WriteFile(host.File("GT_DWNLD.DBS"), before);
        pid_t count = qxfault::Spawn(QXCOUNT_BIN, {}, host.path().c_str());
        qxfault::SleepFor(at * single);
        pid_t edit = qxfault::Spawn(QXDB_BIN, kEdit, host.path().c_str());
        EXPECT_EQ(qxfault::Wait(count), 0);
        EXPECT_EQ(qxfault::Wait(edit), 0);
        const std::string got = qxtest::ReadFile(host.File("GT_DWNLD.DBS"));
        if (got == edit_first) {
            first++;
        } else if (got == count_first) {
            second++;
        } else {
            ADD_FAILURE() << "edit started " << at * single << " s into the count left a database of neither order";
        }
    }
    std::printf("count run %.3f s; the edit came first %d times, second %d times\n", single, first, second);
    EXPECT_GT(second, 0) << "no edit met a counter holding the database";
}
