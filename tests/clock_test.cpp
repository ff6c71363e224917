// The clock the programs date with: a system date outside 1980-01-01 to
// 9999-12-31 dates nothing. Every program refuses it with its message and
// exit status 2 before it writes a byte; the days at either end are dated as
// any other. In-process with the date given, and on the built programs with
// their clock set by a preloaded library where the system has one.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "counting.h"
#include "dates.h"
#include "dbrun.h"
#include "merging.h"
#include "platform.h"
#include "ranking.h"
#include "runs.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;
using qx::CivilDate;

struct Day {
    CivilDate date;
    bool dated;         // whether the programs date with it
    const char* shown;  // as the message shows it
};

// The last day refused before the range, its two ends, and the first day
// refused after it.
const Day kEdges[] = {
    {{1979, 12, 31}, false, "1979-12-31"},
    {{1980, 1, 1}, true, "1980-01-01"},
    {{9999, 12, 31}, true, "9999-12-31"},
    {{10000, 1, 1}, false, "10000-01-01"},
};

// A run of a program; "@" in an argument stands for the host's directory.
struct ProgramRun {
    const char* program;
    std::vector<std::string> args;
    bool dates_database;  // the run writes today into the database
};

const ProgramRun kRuns[] = {
    {"qxcount", {}, true},
    {"qxmerge", {}, false},
    {"qxranks", {"@/BULL.TXT"}, false},
    {"qxdb", {"set", "C.ZIP", "3", "--create"}, true},
    {"qxdb", {"snapshot"}, false},
    {"qxdb", {"top", "--period", "month"}, false},
    {"qxdb", {"history"}, false},
    {"qxdb", {"list"}, false},
};

std::string Describe(const ProgramRun& run, const Day& day) {
    std::string text = run.program;
    for (const std::string& arg : run.args)
        text += " " + arg;
    return text + " on " + day.shown;
}

// A node that is its own host: a transfer list of one download, a database
// of one record with its flag raised and a snapshot of it taken on the first
// day of the range, and a node list naming the directory.
struct ClockHost {
    qxtest::TempDir dir;

    ClockHost() {
        qxtest::WriteFile(dir.File("GT_XMIT.LST"), qxtest::XmitText('0', '0', "C:\\A.ZIP") + "\r\n");
        const std::string bytes = qxtest::DatabaseBytes(qxtest::Header("06/15/1985", "06/15/1985", 1, 0, 'y'),
                                                        {qxtest::Record("B.ZIP", 1, "06/15/1985")});
        qxtest::WriteFile(db(), bytes);
        EXPECT_TRUE(qxtest::MakeDir(dir.File("history")));
        qxtest::WriteFile(qx::JoinPath(dir.File("history"), "GT_DWNLD-1980-01-01.DBS"), bytes);
        qxtest::WriteFile(dir.File("GT_DWNLD.LST"), dir.path() + "\n");
    }
    std::string db() const { return dir.File("GT_DWNLD.DBS"); }

    std::vector<std::string> Args(const ProgramRun& run) const {
        std::vector<std::string> args;
        for (std::string arg : run.args) {
            if (const std::size_t at = arg.find('@'); at != std::string::npos)
                arg.replace(at, 1, dir.path());
            args.push_back(arg);
        }
        return args;
    }

    // Every file under the directory, by its path, with its bytes.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            files[entry.path().string()] = entry.is_regular_file() ? qxtest::ReadFile(entry.path().string()) : "";
        return files;
    }

    // What the run prints when it refuses the clock: the program's first
    // lines, then its message.
    std::string Refusal(const ProgramRun& run, const Day& day) const {
        const std::string program = run.program;
        const std::string why = std::string(day.shown) + " is not between 1980-01-01 and 9999-12-31";
        const std::string banner = "Beta version 1. Released 5/6/93\n";
        if (program == "qxcount")
            return "QXCOUNT by Quillandrex\n" + banner + "\nFile names are " + dir.File("GT_XMIT.LST") + " and " +
                   db() + "System date " + why + ".\n";
        if (program == "qxmerge")
            return "QXMERGE by Quillandrex\n" + banner + "\nFile names are " + dir.File("GT_DWNLD.LST") + " and " +
                   dir.File("GT_DWNLD.TOT") + "\nSystem date " + why + ".\n";
        if (program == "qxranks")
            return "QXRANKS by Quillandrex\n" + banner + "System date " + why + ".\n";
        return "qxdb: system date " + why + "\n";
    }
};

struct Result {
    int status;
    std::string out, err;
};

Result RunIn(const ProgramRun& run, const ClockHost& host, const CivilDate& today) {
    const std::vector<std::string> args = host.Args(run);
    const std::string program = run.program;
    std::ostringstream out, err;
    const qx::RunEnv env{qx::DefaultEnv(), host.dir.path().c_str(), today, out};
    int status;
    if (program == "qxcount")
        status = qx::RunCount(env);
    else if (program == "qxmerge")
        status = qx::RunMerge(env);
    else if (program == "qxranks")
        status = qx::RunRanks(env, args);
    else
        status = qx::RunDb({env, err}, args);
    return {status, out.str(), err.str()};
}

// What a run did with the day it was given: refused it, leaving every file
// as it was, or dated with it.
void ExpectDay(const ProgramRun& run, const Day& day, const ClockHost& host,
               const std::map<std::string, std::string>& before, const Result& result) {
    const std::string program = run.program;
    if (!day.dated) {
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(program == "qxdb" ? result.err : result.out, host.Refusal(run, day));
        if (program == "qxdb") {
            EXPECT_EQ(result.out, "");
        }
        EXPECT_EQ(host.Files(), before);
        return;
    }
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    const qx::DateText text = qx::MakeDateText(day.date);
    const std::string bytes = qxtest::ReadFile(host.db());
    EXPECT_EQ(bytes.find(std::string(text.data(), text.size())) != std::string::npos, run.dates_database);
    if (run.args == std::vector<std::string>{"snapshot"}) {
        EXPECT_TRUE(qxtest::FileExists(qx::JoinPath(host.dir.File("history"),
                                                    std::string("GT_DWNLD-") + day.shown + ".DBS")));
    }
}

// Days since 1970-01-01 of a day of the Gregorian calendar in any year,
// worked out on its own (the eras of 400 years).
long DaysSinceEpoch(const CivilDate& date) {
    const int y = date.year - (date.month <= 2 ? 1 : 0);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

TEST(Clock, EveryProgramRefusesADayOutsideTheRange) {
    std::vector<Day> days(std::begin(kEdges), std::end(kEdges));
    // A clock that went back to the epoch, and a time the system could make
    // no day of.
    days.push_back({{1970, 1, 1}, false, "1970-01-01"});
    days.push_back({{0, 0, 0}, false, "0000-00-00"});
    for (const Day& day : days) {
        for (const ProgramRun& run : kRuns) {
            SCOPED_TRACE(Describe(run, day));
            const ClockHost host;
            const std::map<std::string, std::string> before = host.Files();
            ExpectDay(run, day, host, before, RunIn(run, host, day.date));
        }
    }
}

TEST(Clock, WorkOutTheTestsOwnDays) {
    EXPECT_EQ(DaysSinceEpoch({1970, 1, 1}), 0);
    EXPECT_EQ(DaysSinceEpoch({1980, 1, 1}), 3652);
    EXPECT_EQ(DaysSinceEpoch({10000, 1, 1}), 2932897);  // 253402300800 seconds
}

TEST(Clock, TheBuiltProgramsRefuseADayOutsideTheRange) {
    if (std::string(QX_FAKECLOCK_LIB).empty())
        GTEST_SKIP() << "no library preloading on this system";
    for (const Day& day : kEdges) {
        // Noon of the day in UTC, which the programs take as their local time.
        const long long seconds = DaysSinceEpoch(day.date) * 86400LL + 43200;
        qxtest::SpawnOptions opts;
        opts.catch_err = true;
        opts.env = {std::string("LD_PRELOAD=") + QX_FAKECLOCK_LIB, "QX_TEST_SECONDS=" + std::to_string(seconds),
                    "TZ=UTC0", "ASAN_OPTIONS=verify_asan_link_order=0"};
        for (const ProgramRun& run : kRuns) {
            SCOPED_TRACE(Describe(run, day));
            const ClockHost host;
            const std::map<std::string, std::string> before = host.Files();
            const std::string program = run.program;
            const std::string bin = program == "qxcount"   ? QXCOUNT_BIN
                                    : program == "qxmerge" ? QXMERGE_BIN
                                    : program == "qxranks" ? QXRANKS_BIN
                                                           : QXDB_BIN;
            const qxtest::Outcome outcome = qxtest::Run(bin, host.Args(run), host.dir.path().c_str(), opts);
            ExpectDay(run, day, host, before, {outcome.status, outcome.out, outcome.err});
        }
    }
}
