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
