// Runs of the built programs killed outright (SIGKILL, TerminateProcess) at
// moments spread over a whole run: whatever the moment, the database or
// totals is byte for byte either what it was before the run or what a
// complete run makes of it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "faults_util.h"
#include "platform.h"
#include "replacement.h"
#include "testutil.h"

namespace {

struct Target {
    std::string bin;
    std::vector<std::string> args;
    std::string host;  // GTPATH, also the working directory
    std::string file;  // the database or totals the run replaces
};

// Puts the state before the run back: the file's bytes, or no file.
void Reset(const Target& t, const std::optional<std::string>& before) {
    const std::string base = qx::BaseName(t.file);
    for (const std::string& name : qxfault::ListDir(t.host)) {
        if (name.starts_with(base + "."))
            std::remove(qx::JoinPath(t.host, name).c_str());
    }
    if (before)
        qxtest::WriteFile(t.file, *before);
    else
        std::remove(t.file.c_str());
}

// One complete run from the state before; returns its duration in seconds.
double TimedRun(const Target& t, const std::optional<std::string>& before) {
    Reset(t, before);
    qxfault::SpawnOptions opts;
    opts.cwd = t.host;
    const double start = qxfault::Now();
    EXPECT_EQ(qxfault::Wait(qxfault::Spawn(t.bin, t.args, t.host.c_str(), opts)), 0);
    return qxfault::Now() - start;
}

struct Tally {
    int before = 0;
    int after = 0;
    int empty = 0;     // a created file still empty (only when there was none before)
    int leftover = 0;  // runs that left a temporary file beside the target
};

// What the directory holds: names, sizes, file ids and change times of its
// files that are not empty (so that a database created empty to be locked
// does not count as written yet).
std::string DirState(const std::string& dir) {
    std::string state;
    for (const std::string& name : qxfault::ListDir(dir)) {
        const std::string path = qx::JoinPath(dir, name);
        qx::FileInfo info;
        std::error_code ec;
        const auto changed = std::filesystem::last_write_time(path, ec).time_since_epoch().count();
        if (!qx::DefaultEnv().Stat(path, info).ok() || info.size == 0 || ec)
            continue;
        state += name + ' ' + std::to_string(info.size) + ' ' + std::to_string(info.id.index) + ' ' +
                 std::to_string(changed) + '\n';
    }
    return state;
}

// Waits until the run changes something in dir, or ends, or `limit` seconds pass.
void AwaitFirstWrite(qxfault::Pid pid, const std::string& dir, const std::string& start, double limit) {
    const double end = qxfault::Now() + limit;
    while (qxfault::Now() < end && DirState(dir) == start) {
        if (!qxfault::Running(pid))
            return;
    }
}

// Kills `runs` runs of t and checks the state each one leaves: half of them
// at moments spread over 0 to 1.2 times a complete run's duration, the other
// half a few milliseconds after the run's first change to the directory, so
// that the writing itself is hit too.
Tally KillRuns(const Target& t, const std::optional<std::string>& before, int runs) {
    double duration = 1e9;
    for (int i = 0; i < 3; i++)
        duration = std::min(duration, TimedRun(t, before));
    const std::string after = qxtest::ReadFile(t.file);
    if (before) {
        EXPECT_NE(after, *before) << "the run must change the file for the test to see anything";
    }

    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> jitter(0.0, 1.0);
    Tally tally;
    const std::string base = qx::BaseName(t.file);
    for (int i = 0; i < runs; i++) {
        Reset(t, before);
        const bool watch = i % 2 == 1;
        const double delay = watch ? 0.006 * jitter(rng) : duration * 1.2 * (i + jitter(rng)) / runs;
        const std::string start = DirState(t.host);
        qxfault::SpawnOptions opts;
        opts.cwd = t.host;
        qxfault::Pid pid = qxfault::Spawn(t.bin, t.args, t.host.c_str(), opts);
        if (watch)
            AwaitFirstWrite(pid, t.host, start, duration * 3);
        qxfault::SleepFor(delay);
        qxfault::Kill(pid);
        const int status = qxfault::Wait(pid);
        EXPECT_TRUE(status == 0 || status == qxtest::kKilledStatus) << "status " << status;

        for (const std::string& name : qxfault::ListDir(t.host)) {
            if (name.starts_with(base + ".")) {
                tally.leftover++;
                break;
            }
        }
        if (!qxtest::FileExists(t.file)) {
            EXPECT_FALSE(before) << "run " << i << " removed the file";
            tally.before++;
            continue;
        }
        const std::string now = qxtest::ReadFile(t.file);
        if (before && now == *before) {
            tally.before++;
        } else if (now == after) {
            tally.after++;
        } else if (!before && now.empty()) {
            tally.empty++;
        } else {
            ADD_FAILURE() << "run " << i << " killed after " << delay << " s left " << now.size()
                          << " bytes, neither the state before nor after the run";
        }
    }
    std::printf("%s: complete run %.3f s; %d kills: %d before, %d after, %d empty, %d left a "
                "temporary file\n",
                qx::BaseName(t.bin).c_str(), duration, runs, tally.before,
                tally.after, tally.empty, tally.leftover);
    EXPECT_GT(tally.before + tally.empty, 0) << "no kill came before the end of a run";

    // A killed run holds no lock: the next complete run is not kept waiting,
    // and it removes the temporary files killed runs left, and nothing else.
    Reset(t, before);
    const std::string left = t.file + ".qx-Zz9Yy8";
    const std::string kept = t.file + ".qx-Zz9Yy";  // not a name the programs make
    qxtest::WriteFile(left, "killed");
    qxtest::WriteFile(kept, "the sysop's");
    qxfault::SpawnOptions opts;
    opts.cwd = t.host;
    EXPECT_EQ(qxfault::Wait(qxfault::Spawn(t.bin, t.args, t.host.c_str(), opts), 60), 0);
    EXPECT_EQ(qxtest::ReadFile(t.file), after);
    EXPECT_FALSE(qxtest::FileExists(left));
    EXPECT_TRUE(qxtest::FileExists(kept));
    return tally;
}

constexpr int kRuns = 40;

int Sized(int n) {
    return std::max(1, static_cast<int>(n * qxfault::Scale()));
}

}  // namespace

TEST(KillFault, CounterLeavesTheDatabaseBeforeOrAfter) {
    qxtest::TempDir host;
    qxtest::WriteFile(host.File("GT_XMIT.LST"), qxfault::BigXmitList(Sized(300000), 80000, 1));
    const std::string before = qxfault::BigDatabase(Sized(60000), 'n', 2);
    KillRuns({QXCOUNT_BIN, {}, host.path(), host.File("GT_DWNLD.DBS")}, before, kRuns);
}

TEST(KillFault, CounterWithoutDatabaseLeavesNoneAnEmptyOneOrTheWholeOne) {
    qxtest::TempDir host;
    qxtest::WriteFile(host.File("GT_XMIT.LST"), qxfault::BigXmitList(Sized(300000), 80000, 3));
    const Target t{QXCOUNT_BIN, {}, host.path(), host.File("GT_DWNLD.DBS")};
    KillRuns(t, std::nullopt, kRuns / 2);

    // The empty file a killed run may leave counts as no database at all.
    const std::string fresh = qxtest::ReadFile(t.file);
    qxtest::WriteFile(t.file, "");
    ASSERT_EQ(qxtest::RunProgram(QXCOUNT_BIN, {}, host.path().c_str()).status, 0);
    EXPECT_EQ(qxtest::ReadFile(t.file), fresh);
}

TEST(KillFault, MergerLeavesTheTotalsBeforeOrAfter) {
    qxtest::TempDir host;
    const int sizes[] = {20000, 50000, 35000, 60000};
    std::string list;
    for (int i = 0; i < 4; i++) {
        const std::string node = "node" + std::to_string(i + 1);
        ASSERT_TRUE(qxtest::MakeDir(host.File(node)));
        qxtest::WriteFile(host.File(node + "/GT_DWNLD.DBS"),
                          qxfault::BigDatabase(Sized(sizes[i]), 'y', 10 + i));
        list += node + "\r\n";
    }
    qxtest::WriteFile(host.File("GT_DWNLD.LST"), list);
    const std::string before = qxfault::BigDatabase(Sized(10000), 'n', 9);
    KillRuns({QXMERGE_BIN, {}, host.path(), host.File("GT_DWNLD.TOT")}, before, kRuns);
}

TEST(KillFault, MergerWithoutTotalsLeavesNoneAnEmptyOneOrTheWholeOne) {
    qxtest::TempDir host;
    ASSERT_TRUE(qxtest::MakeDir(host.File("node1")));
    qxtest::WriteFile(host.File("node1/GT_DWNLD.DBS"), qxfault::BigDatabase(Sized(80000), 'y', 20));
    qxtest::WriteFile(host.File("GT_DWNLD.LST"), "node1\r\n");
    KillRuns({QXMERGE_BIN, {}, host.path(), host.File("GT_DWNLD.TOT")}, std::nullopt, kRuns / 2);
}

TEST(KillFault, RemovingRecordsLeavesTheDatabaseBeforeOrAfter) {
    qxtest::TempDir host;
    const std::string before = qxfault::BigDatabase(Sized(400000), 'n', 4);
    // F000000.ZIP to F009999.ZIP: a record in forty.
    KillRuns({QXDB_BIN, {"remove", "F00*"}, host.path(), host.File("GT_DWNLD.DBS")}, before, kRuns);
}

// Every page writer killed at moments spread over its run, where there was
// no page before: whatever the moment, it leaves no page or the whole one,
// never an empty one (the page is never made to be locked), and the next
// run leaves nothing beside the page, the lock file of a killed run
// included.
TEST(KillFault, APageWriterLeavesNoPageWhereNoneWasOrTheWholeOne) {
    qxtest::TempDir host;
    const std::string db = host.File("GT_DWNLD.DBS");
    const std::string page = host.File("BULL.TXT");
    const std::string before = qxfault::BigDatabase(Sized(400000), 'y', 5);
    qxtest::WriteFile(db, before);
    ASSERT_EQ(qxtest::Run(QXDB_BIN, {"snapshot"}, host.path().c_str()).status, 0);  // for the report
    const std::vector<std::string> names = qxfault::ListDir(host.path());
    // The state before: the database with its flag up, and nothing beside the page.
    auto reset = [&] {
        for (const std::string& name : qxfault::ListDir(host.path())) {
            if (name.starts_with("BULL.TXT"))
                std::remove(host.File(name).c_str());
        }
        qxtest::WriteFile(db, before);
    };
    const struct {
        const char* what;
        const char* bin;
        std::vector<std::string> args;
    } writers[] = {
        {"qxranks", QXRANKS_BIN, {page}},
        {"top --publish", QXDB_BIN, {"top", "--format", "cp437", "--publish", "--output", page}},
        {"top --output", QXDB_BIN, {"top", "--format", "cp437", "--output", page}},
        {"report --output", QXDB_BIN, {"report", "--output", page}},
    };
    std::mt19937 rng(54321);
    std::uniform_real_distribution<double> jitter(0.0, 1.0);
    const int runs = Sized(kRuns);
    for (const auto& w : writers) {
        SCOPED_TRACE(w.what);
        double duration = 1e9;
        for (int i = 0; i < 3; i++) {
            reset();
            const double start = qxfault::Now();
            ASSERT_EQ(qxfault::Wait(qxfault::Spawn(w.bin, w.args, host.path().c_str())), 0);
            duration = std::min(duration, qxfault::Now() - start);
        }
        const std::string after = qxtest::ReadFile(page);
        ASSERT_FALSE(after.empty());

        int none = 0, whole = 0;
        for (int i = 0; i < runs; i++) {
            reset();
            const bool watch = i % 2 == 1;
            const double delay = watch ? 0.004 * jitter(rng) : duration * 1.2 * (i + jitter(rng)) / runs;
            const std::string start = DirState(host.path());
            const qxfault::Pid pid = qxfault::Spawn(w.bin, w.args, host.path().c_str());
            if (watch)
                AwaitFirstWrite(pid, host.path(), start, duration * 3);
            qxfault::SleepFor(delay);
            qxfault::Kill(pid);
            const int status = qxfault::Wait(pid);
            EXPECT_TRUE(status == 0 || status == qxtest::kKilledStatus) << "status " << status;
            if (!qxtest::FileExists(page)) {
                none++;
                continue;
            }
            const std::string left = qxtest::ReadFile(page);
            EXPECT_EQ(left.size(), after.size()) << "run " << i << " killed after " << delay << " s left "
                                                 << left.size() << " bytes of page";
            whole += left == after;
        }
        std::printf("%s: complete run %.3f s; %d kills: %d left no page, %d the whole one\n", w.what, duration,
                    runs, none, whole);
        EXPECT_GT(none, 0) << "no kill came before the page was written";

        // What killed runs left beside the page, their lock file among it, the
        // next run removes: nothing but the page is left.
        reset();
        qxtest::WriteFile(qx::LockName(page), "");
        qxtest::WriteFile(page + ".qx-Zz9Yy8", "a killed run's page");
        ASSERT_EQ(qxfault::Wait(qxfault::Spawn(w.bin, w.args, host.path().c_str()), 60), 0);
        std::vector<std::string> want = names;
        want.push_back("BULL.TXT");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(qxfault::ListDir(host.path()), want);
    }
}
