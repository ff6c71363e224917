// Runs of the built programs on one host at the same moment: the writers of
// a database take turns, so no count and no flag is lost.
#include <cstdio>
#include <functional>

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
        qxfault::Pid pa = qxfault::Spawn(QXCOUNT_BIN, {}, host.path().c_str(), a);
        qxfault::Pid pb = qxfault::Spawn(QXCOUNT_BIN, {}, host.path().c_str(), b);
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

// A run of bin started against a counter run on host, at moments from
// together with the counter to well into its run, so that it finds the
// database free or waits for the counter. reset puts the host back before
// each race; judge looks at what the two left: 1 when it is what the run
// first, then the counter leave, 2 when it is the other order, 0 neither.
struct Race {
    double single = 0;  // seconds of one counter run alone
    int first = 0, second = 0;
};

Race RaceTheCounter(const std::string& host, const std::string& bin, const std::vector<std::string>& args,
                    const std::function<void()>& reset, const std::function<int()>& judge) {
    Race race;
    qxtest::TempDir copy;
    qxfault::CopyFiles(host, copy.path());
    const double start = qxfault::Now();
    CountOnce(copy.path());
    race.single = qxfault::Now() - start;

    const double starts[] = {0, 0, 0.02, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.7};
    for (double at : starts) {
        reset();
        qxfault::Pid count = qxfault::Spawn(QXCOUNT_BIN, {}, host.c_str());
        qxfault::SleepFor(at * race.single);
        qxfault::Pid other = qxfault::Spawn(bin, args, host.c_str());
        EXPECT_EQ(qxfault::Wait(count), 0);
        EXPECT_EQ(qxfault::Wait(other), 0);
        switch (judge()) {
        case 1:
            race.first++;
            break;
        case 2:
            race.second++;
            break;
        default:
            ADD_FAILURE() << bin << " started " << at * race.single
                          << " s into the count left files of neither order";
        }
    }
    return race;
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

    const Race race = RaceTheCounter(
        host.path(), QXRANKS_BIN, {host.File("BULL.TXT")},
        [&] {
            qxtest::WriteFile(host.File("GT_DWNLD.DBS"), before);
            std::remove(host.File("BULL.TXT").c_str());
        },
        [&] {
            const Published got{qxtest::ReadFile(host.File("GT_DWNLD.DBS")),
                                qxtest::ReadFile(host.File("BULL.TXT"))};
            if (got.db == ranks_first.db && got.page == ranks_first.page)
                return 1;
            return got.db == count_first.db && got.page == count_first.page ? 2 : 0;
        });
    std::printf("count run %.3f s; the bulletin came first %d times, second %d times\n", race.single,
                race.first, race.second);
    EXPECT_GT(race.second, 0) << "no bulletin run met a counter holding the database";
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

    const Race race = RaceTheCounter(
        host.path(), QXDB_BIN, kEdit, [&] { qxtest::WriteFile(host.File("GT_DWNLD.DBS"), before); },
        [&] {
            const std::string got = qxtest::ReadFile(host.File("GT_DWNLD.DBS"));
            return got == edit_first ? 1 : got == count_first ? 2 : 0;
        });
    std::printf("count run %.3f s; the edit came first %d times, second %d times\n", race.single, race.first,
                race.second);
    EXPECT_GT(race.second, 0) << "no edit met a counter holding the database";
}
