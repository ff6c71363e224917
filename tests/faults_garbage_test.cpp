// The built programs fed random bytes as transfer list, node list and
// databases: no run crashes or hangs, each ends with status 0 or 2, and a
// database a run writes keeps the file format's length.
#include <filesystem>
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "faults_util.h"
#include "testutil.h"

namespace {

using Rng = std::mt19937;

int Pick(Rng& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// Bytes that mean something to the readers, in a sea of any bytes: NUL,
// lone CRs, 0x1A, line ends, separators, the flags; now and then a very
// long run without a line end.
std::string Garbage(Rng& rng, std::size_t n) {
    static const char special[] = {'\0', '\r', '\n', '\x1a', '\\', ':', '/', '0', '1', ' ', '.'};
    std::string bytes;
    bytes.reserve(n);
    while (bytes.size() < n) {
        const int kind = Pick(rng, 0, 99);
        if (kind < 35) {
            bytes += special[Pick(rng, 0, sizeof special - 1)];
        } else if (kind < 37) {
            bytes.append(static_cast<std::size_t>(Pick(rng, 90, 20000)), static_cast<char>(Pick(rng, 32, 126)));
        } else if (kind < 45) {
            bytes += qxtest::XmitText('0', static_cast<char>('0' + Pick(rng, 0, 1)),
                                      "C:\\F\\N" + std::to_string(Pick(rng, 0, 50)) + ".ZIP\r\n");
        } else {
            bytes += static_cast<char>(Pick(rng, 0, 255));
        }
    }
    bytes.resize(n);
    return bytes;
}

// A database of random bytes whose length is now a whole number of
// records, now not, now shorter than a header or zero.
std::string GarbageDatabase(Rng& rng) {
    std::size_t size = 0;
    switch (Pick(rng, 0, 5)) {
    case 0: size = 0; break;
    case 1: size = static_cast<std::size_t>(Pick(rng, 1, 28)); break;
    case 2: size = 29; break;
    case 3: size = 29 + 24 * static_cast<std::size_t>(Pick(rng, 1, 3000)) + static_cast<std::size_t>(Pick(rng, 1, 23)); break;
    default: size = 29 + 24 * static_cast<std::size_t>(Pick(rng, 1, 3000)); break;
    }
    std::string db = Garbage(rng, size);
    if (size >= 29)
        db[28] = "yn?"[Pick(rng, 0, 2)];
    return db;
}

// One argument of the bulletin maker, mostly options.
std::string GarbageArg(Rng& rng) {
    static const char* const fixed[] = {"t", "total", "a:n1", "a:n2", "a:missing", "n:BOARD", "T", "/t", "x", ""};
    if (Pick(rng, 0, 2) > 0)
        return fixed[Pick(rng, 0, 9)];
    std::string arg = Garbage(rng, static_cast<std::size_t>(Pick(rng, 0, 70)));
    for (char& c : arg) {
        if (c == '\0' || c == '/')
            c = '_';  // stay inside the host directory
    }
    if (!arg.empty() && Pick(rng, 0, 1) == 0)
        arg[0] = "atn"[Pick(rng, 0, 2)];
    return arg;
}

const char* const kDatabases[] = {"GT_DWNLD.DBS", "GT_DWNLD.TOT", "n1/GT_DWNLD.DBS", "n2/GT_DWNLD.DBS",
                                  "n3/GT_DWNLD.DBS"};

std::map<std::string, std::string> Databases(const qxtest::TempDir& host) {
    std::map<std::string, std::string> dbs;
    for (const char* name : kDatabases) {
        if (qxtest::FileExists(host.File(name)))
            dbs[name] = qxtest::ReadFile(host.File(name));
    }
    return dbs;
}

bool WholeRecords(std::size_t size) {
    return size >= 29 && (size - 29) % 24 == 0;
}

}  // namespace

TEST(GarbageFault, RandomInputsNeverCrashHangOrBreakTheFormat) {
    const int rounds = std::max(20, static_cast<int>(150 * qxfault::Scale()));
    int statuses[3] = {0, 0, 0};  // runs that ended with 0 or 2, and in all
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE("round " + std::to_string(round) + " (seed " + std::to_string(1000 + round) + ")");
        Rng rng(1000 + round);
        qxtest::TempDir host;
        for (const char* node : {"n1", "n2", "n3"})
            ASSERT_TRUE(qxtest::MakeDir(host.File(node)));
        if (Pick(rng, 0, 9) > 0)
            qxtest::WriteFile(host.File("GT_XMIT.LST"), Garbage(rng, static_cast<std::size_t>(Pick(rng, 0, 300000))));
        std::string list;
        for (int i = Pick(rng, 0, 8); i > 0; i--)
            list += Pick(rng, 0, 2) > 0 ? "n" + std::to_string(Pick(rng, 1, 3)) + "\r\n" : Garbage(rng, 60);
        if (Pick(rng, 0, 9) > 0)
            qxtest::WriteFile(host.File("GT_DWNLD.LST"), list);
        for (const char* name : kDatabases) {
            if (Pick(rng, 0, 4) > 0)
                qxtest::WriteFile(host.File(name), GarbageDatabase(rng));
        }

        for (int step = 0; step < 6; step++) {
            const int prog = Pick(rng, 0, 2);
            std::vector<std::string> args;
            const char* bin = prog == 0 ? QXCOUNT_BIN : prog == 1 ? QXMERGE_BIN : QXRANKS_BIN;
            if (prog == 2) {
                args.push_back(host.File("BULL.TXT"));
                for (int i = Pick(rng, 0, 3); i > 0; i--)
                    args.push_back(GarbageArg(rng));
            }
            const auto before = Databases(host);
            qxfault::SpawnOptions opts;
            opts.cwd = host.path();
            const qxfault::Outcome run = qxfault::Run(bin, args, host.path().c_str(), opts, 60);
            ASSERT_TRUE(run.status == 0 || run.status == 2)
                << bin << " ended with " << run.status << " (-1: hung and killed; 128+n: signal n)";
            statuses[run.status == 0 ? 0 : 1]++;
            statuses[2]++;

            for (const auto& [name, bytes] : Databases(host)) {
                const auto old = before.find(name);
                if (old != before.end() && old->second == bytes)
                    continue;
                SCOPED_TRACE(std::string(bin) + " changed " + name);
                if (prog == 2) {
                    // The bulletin maker only lowers the flag of the file it read.
                    ASSERT_NE(old, before.end());
                    std::string expect = old->second;
                    ASSERT_GE(expect.size(), 29u);
                    expect[28] = 'n';
                    EXPECT_EQ(bytes, expect);
                } else {
                    EXPECT_EQ(name, prog == 0 ? "GT_DWNLD.DBS" : "GT_DWNLD.TOT");
                    EXPECT_TRUE(WholeRecords(bytes.size()) || (prog == 1 && bytes.empty()))
                        << bytes.size() << " bytes";
                }
            }
        }
    }
    std::printf("%d runs: %d ended with 0, %d with 2\n", statuses[2], statuses[0], statuses[1]);
    EXPECT_GT(statuses[0], 0);
    EXPECT_GT(statuses[1], 0);
}

// A database path that is a symlink to nowhere is neither waited on nor
// replaced by a file: the writers create the file it names where they can,
// and refuse where they cannot; the link stays as it was.
TEST(GarbageFault, DanglingSymlinkAsDatabase) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "symbolic links are a POSIX matter here (wine makes none)";
    struct Case {
        const char* bin;
        const char* file;
        const char* to;
        int status;
        const char* message;  // the last line, with %s the link's path; empty for none
    };
    qxtest::TempDir host;
    qxtest::WriteFile(host.File("GT_XMIT.LST"), qxtest::XmitText('0', '0', "C:\\A.ZIP") + "\r\n");
    qxtest::WriteFile(host.File("n1.DBS"), qxfault::BigDatabase(3, 'y', 5));
    ASSERT_TRUE(qxtest::MakeDir(host.File("n1")));
    std::filesystem::create_symlink("../n1.DBS", host.File("n1/GT_DWNLD.DBS"));
    qxtest::WriteFile(host.File("GT_DWNLD.LST"), "n1\r\n");
    const Case cases[] = {
        {QXCOUNT_BIN, "GT_DWNLD.DBS", "made.dbs", 0, ""},
        {QXCOUNT_BIN, "GT_DWNLD.DBS", "nodir/made.dbs", 2, "Cannot create %s.\n"},
        {QXMERGE_BIN, "GT_DWNLD.TOT", "made.tot", 0, ""},
        {QXMERGE_BIN, "GT_DWNLD.TOT", "nodir/made.tot", 2, "Cannot create %s.\n"},
        {QXRANKS_BIN, "GT_DWNLD.DBS", "made.dbs", 2, "Cannot open %s.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bin) + " with " + c.file + " -> " + c.to);
        const std::string link = host.File(c.file);
        std::remove(link.c_str());
        std::remove(host.File(c.to).c_str());
        std::filesystem::create_symlink(c.to, link);
        std::vector<std::string> args;
        if (std::string(c.bin) == QXRANKS_BIN)
            args.push_back(host.File("BULL.TXT"));
        qxfault::SpawnOptions opts;
        opts.cwd = host.path();
        const qxfault::Outcome run = qxfault::Run(c.bin, args, host.path().c_str(), opts, 20);
        EXPECT_EQ(run.status, c.status) << "-1: it hung";
        if (*c.message) {
            std::string message = c.message;
            message.replace(message.find("%s"), 2, link);
            EXPECT_TRUE(run.out.ends_with(message)) << run.out;
            EXPECT_FALSE(qxtest::FileExists(host.File(c.to)));
        } else {
            EXPECT_TRUE(WholeRecords(qxtest::ReadFile(host.File(c.to)).size()));
        }
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), c.to);
        std::remove(link.c_str());
    }
}
