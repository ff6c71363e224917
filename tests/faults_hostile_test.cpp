// The surroundings a careless caller or an attacker gives the built
// programs: closed standard descriptors, devices and FIFOs where files
// belong, a bulletin path that names the database, a console that cannot be
// written, leftovers of killed runs, names with zero bytes, a lock that
// cannot be taken.
#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "faults_util.h"
#include "platform.h"
#include "replacement.h"
#include "testutil.h"

using qxtest::Record;
using qxtest::XmitText;

namespace {

namespace fs = std::filesystem;

const std::string kRanksBanner = "QXRANKS by Quillandrex\nBeta version 1. Released 5/6/93\n";

std::string SomeDatabase(char update) {
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/01/1993", 40, 2, update),
                                 {Record("CHESS.ZIP", 30, "05/01/1993"), Record("GO.ZIP", 10, "04/20/1993")});
}

// A counting host whose run prints more than the console's buffer holds,
// so that the console is written while the database is open.
void CountHost(const qxtest::TempDir& dir) {
    qxtest::WriteFile(dir.File("GT_XMIT.LST"), qxfault::BigXmitList(30000, 500, 7));
    qxtest::WriteFile(dir.File("GT_DWNLD.DBS"), SomeDatabase('n'));
}

// A merging host of two nodes, each printing a line per record.
void MergeHost(const qxtest::TempDir& dir) {
    std::string list;
    for (const char* node : {"n1", "n2"}) {
        ASSERT_TRUE(qxtest::MakeDir(dir.File(node)));
        qxtest::WriteFile(qx::JoinPath(dir.File(node), "GT_DWNLD.DBS"), qxfault::BigDatabase(20000, 'y', node[1]));
        list += dir.File(node) + "\n";
    }
    qxtest::WriteFile(dir.File("GT_DWNLD.LST"), list);
}

// What a run with ordinary surroundings makes of a fresh host.
std::string Reference(const char* bin, void (*setup)(const qxtest::TempDir&), const std::string& file) {
    qxtest::TempDir dir;
    setup(dir);
    EXPECT_EQ(qxtest::RunProgram(bin, {}, dir.path().c_str()).status, 0);
    return qxtest::ReadFile(dir.File(file));
}

fs::file_type Kind(const std::string& path) {
    std::error_code ec;
    return fs::status(path, ec).type();
}

qx::FileId IdOf(const std::string& path) {
    qx::FileInfo info;
    EXPECT_TRUE(qx::DefaultEnv().Stat(path, info).ok()) << path;
    return info.id;
}

}  // namespace

// Started with standard input and output closed, as some schedulers do, a
// program must not take those descriptors for its files: the console would
// then be written into the database.
TEST(HostileFault, ClosedStandardDescriptorsNeverReachTheFiles) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "standard descriptors closed by the caller are a POSIX matter";
    struct Case {
        const char* bin;
        void (*setup)(const qxtest::TempDir&);
        const char* file;
    } cases[] = {{QXCOUNT_BIN, CountHost, "GT_DWNLD.DBS"}, {QXMERGE_BIN, MergeHost, "GT_DWNLD.TOT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bin);
        const std::string want = Reference(c.bin, c.setup, c.file);
        for (bool fails : {false, true}) {
            qxtest::TempDir dir;
            c.setup(dir);
            const bool had = qxtest::FileExists(dir.File(c.file));
            const std::string before = had ? qxtest::ReadFile(dir.File(c.file)) : "";
            qxfault::SpawnOptions opts;
            opts.close_stdin = opts.close_stdout = true;
            opts.fsize_limit = fails ? 4096 : -1;  // too small for the new file
            const int status = qxfault::Wait(qxfault::Spawn(c.bin, {}, dir.path().c_str(), opts));
            if (!fails) {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(qxtest::ReadFile(dir.File(c.file)), want);
            } else if (had) {
                EXPECT_EQ(status, 2);
                EXPECT_EQ(qxtest::ReadFile(dir.File(c.file)), before);
            } else {
                EXPECT_EQ(status, 2);
                EXPECT_FALSE(qxtest::FileExists(dir.File(c.file)));
            }
        }
    }
}

// A database, totals file or node database that is a FIFO, a device or a
// directory is never read, waited on or replaced.
TEST(HostileFault, SpecialFilesAreRefusedAtOnce) {
    enum What { Fifo, FifoLink, Device, Directory };
    for (What what : {Fifo, FifoLink, Device, Directory}) {
        SCOPED_TRACE(what);
        auto make = [what](const std::string& path) {
            std::error_code ec;
            switch (what) {
            case Fifo:
                return qxtest::MakeFifo(path);
            case FifoLink:
                if (!qxtest::MakeFifo(path + ".fifo"))
                    return false;
                fs::create_symlink(path + ".fifo", path, ec);
                return !ec;
            case Device:
                return qxtest::MakeNullDevice(path);
            case Directory:
                return qxtest::MakeDir(path);
            }
            return false;
        };
        qxtest::TempDir dir;
        const std::string db = dir.File("GT_DWNLD.DBS");
        if (!make(db)) {
            std::printf("case %d skipped: no FIFOs or devices of our own on this system\n", what);
            continue;
        }
        const fs::file_type kind = Kind(db);
        qxtest::WriteFile(dir.File("GT_XMIT.LST"), XmitText('0', '0', "C:\\A.ZIP") + "\r\n");
        qxtest::Outcome run = qxtest::Run(QXCOUNT_BIN, {}, dir.path().c_str(), {}, 20);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.ends_with("Cannot create " + db + ".\n")) << run.out;
        EXPECT_EQ(Kind(db), kind);

        run = qxtest::Run(QXRANKS_BIN, {dir.File("BULL.TXT")}, dir.path().c_str(), {}, 20);
        EXPECT_EQ(run.out, kRanksBanner + "Cannot open " + db + ".\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_FALSE(qxtest::FileExists(dir.File("BULL.TXT")));

        // The merger: a node passed over, its own totals refused.
        ASSERT_TRUE(qxtest::MakeDir(dir.File("good")));
        qxtest::WriteFile(qx::JoinPath(dir.File("good"), "GT_DWNLD.DBS"), SomeDatabase('y'));
        qxtest::WriteFile(dir.File("GT_DWNLD.LST"), dir.path() + "\n" + dir.File("good") + "\n");
        run = qxtest::Run(QXMERGE_BIN, {}, dir.path().c_str(), {}, 20);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("Cannot read " + db + ".\n"), std::string::npos) << run.out;
        EXPECT_EQ(qxtest::ReadFile(dir.File("GT_DWNLD.TOT")), SomeDatabase('y'));
        EXPECT_EQ(Kind(db), kind);

        const std::string tots = dir.File("GT_DWNLD.TOT");
        ASSERT_TRUE(qxtest::RemoveFile(tots));
        ASSERT_TRUE(make(tots));
        run = qxtest::Run(QXMERGE_BIN, {}, dir.path().c_str(), {}, 20);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.ends_with("Cannot create " + tots + ".\n")) << run.out;
        EXPECT_EQ(Kind(tots), kind);
    }
}

// A bulletin path that names the database being published, by any name, is
// refused before anything is written.
TEST(HostileFault, BulletinPathNamingTheDatabaseIsRefused) {
    for (const std::string how : {"same path", "symlink", "hard link", "the totals"}) {
        SCOPED_TRACE(how);
        qxtest::TempDir dir;
        const std::string db = dir.File(how == "the totals" ? "GT_DWNLD.TOT" : "GT_DWNLD.DBS");
        qxtest::WriteFile(db, SomeDatabase('y'));
        std::string bull = db;
        std::error_code ec;
        if (how == "symlink") {
            bull = dir.File("BULL.TXT");
            fs::create_symlink(db, bull, ec);
        } else if (how == "hard link") {
            bull = dir.File("BULL.TXT");
            fs::create_hard_link(db, bull, ec);
        }
        if (ec || !qxtest::FileExists(bull)) {
            std::printf("no %s on this system: %s\n", how.c_str(), ec.message().c_str());
            continue;
        }
        std::vector<std::string> args{bull};
        if (how == "the totals")
            args.push_back("t");
        const qxtest::Outcome run = qxtest::Run(QXRANKS_BIN, args, dir.path().c_str());
        EXPECT_EQ(run.out, kRanksBanner + "Cannot create bulletin file.\n\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(qxtest::ReadFile(db), SomeDatabase('y'));
    }
}

// A bulletin or page path that names another of the kit's files, by its
// path, a symbolic link or a second name, is refused by every publisher:
// nothing is written, the file and the database stay byte for byte.
TEST(HostileFault, PagePathsNamingTheKitsFilesAreRefused) {
    qxtest::TempDir dir;
    const std::string node = dir.File("n1");
    ASSERT_TRUE(qxtest::MakeDir(node) && qxtest::MakeDir(dir.File("other")));
    const std::string db = dir.File("GT_DWNLD.DBS");
    const struct {
        const char* what;
        std::string path;
        std::string bytes;
        const char* qxdb_says;  // after "qxdb: PAGE: "
    } files[] = {
        {"transfer list", dir.File("GT_XMIT.LST"), XmitText('0', '0', "C:\\A.ZIP") + "\r\n", "is the kit's file "},
        {"node list", dir.File("GT_DWNLD.LST"), node + "\n", "is the kit's file "},
        {"totals", dir.File("GT_DWNLD.TOT"), SomeDatabase('y'), "is the kit's file "},
        {"a node's database", qx::JoinPath(node, "GT_DWNLD.DBS"), SomeDatabase('n'), "is the kit's file "},
        {"the positions of the logs counted", dir.File("GT_DWNLD.DBS.pos"), "qxkit positions 1\n", "is the kit's file "},
        {"a node's positions", qx::JoinPath(node, "GT_DWNLD.DBS.pos"), "qxkit positions 1\n", "is the kit's file "},
        {"a database elsewhere", qx::JoinPath(dir.File("other"), "OLD.DBS"), SomeDatabase('n'), "is a download database"},
    };
    for (const auto& f : files)
        qxtest::WriteFile(f.path, f.bytes);
    qxtest::WriteFile(db, SomeDatabase('y'));
    qxfault::SpawnOptions opts;
    opts.catch_err = true;
    ASSERT_EQ(qxtest::Run(QXDB_BIN, {"snapshot"}, dir.path().c_str(), opts).status, 0);  // for the report
    for (const auto& f : files) {
        for (const std::string how : {"path", "symlink", "hard link"}) {
            SCOPED_TRACE(std::string(f.what) + " by " + how);
            std::string page = f.path;
            std::error_code ec;
            if (how != "path") {
                page = dir.File("BULL.TXT");
                qxtest::RemoveFile(page);
                if (how == "symlink")
                    fs::create_symlink(f.path, page, ec);
                else
                    fs::create_hard_link(f.path, page, ec);
                if (ec) {
                    std::printf("no %s on this system: %s\n", how.c_str(), ec.message().c_str());
                    continue;
                }
            }
            const std::string file = f.qxdb_says == std::string("is a download database") ? "" : f.path;
            qxtest::WriteFile(db, SomeDatabase('y'));
            qxtest::Outcome run = qxtest::Run(QXRANKS_BIN, {page}, dir.path().c_str());
            EXPECT_EQ(run.out, kRanksBanner + "Cannot create bulletin file.\n\n");
            EXPECT_EQ(run.status, 2);
            const std::vector<std::vector<std::string>> writers = {
                {"top", "--format", "cp437", "--output", page},
                {"top", "--format", "cp437", "--output", page, "--publish"},
                {"report", "--output", page},
            };
            for (const std::vector<std::string>& args : writers) {
                SCOPED_TRACE(args[0] + " " + args.back());
                run = qxtest::Run(QXDB_BIN, args, dir.path().c_str(), opts);
                EXPECT_EQ(run.err, "qxdb: " + page + ": " + f.qxdb_says + file + "\n");
                EXPECT_EQ(run.status, 2);
            }
            EXPECT_EQ(qxtest::ReadFile(f.path), f.bytes);
            EXPECT_EQ(qxtest::ReadFile(db), SomeDatabase('y'));
        }
    }
}

// A lock that another run holds is waited for as --wait says, then qxdb
// says the file is busy and changes nothing; with --wait 0 at once (the
// runs are given less time than the default wait). A page has a lock of its
// own: while another writer holds it its temporary files stay, and the next
// writer of the page removes those of killed writers.
TEST(HostileFault, LocksAreWaitedForAsLongAsWaitSays) {
    qxtest::TempDir dir;
    const std::string db = dir.File("GT_DWNLD.DBS");
    qxtest::WriteFile(db, SomeDatabase('y'));
    qxfault::SpawnOptions opts;
    opts.catch_err = true;
    qx::File held;
    ASSERT_TRUE(qx::OpenFile(qx::DefaultEnv(), db, qx::OpenMode::Update, held).ok());
    ASSERT_TRUE(held.Lock().ok());
    for (const char* wait : {"0", "1"}) {
        SCOPED_TRACE(wait);
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"set", "CHESS.ZIP", "5"}, {"top", "--publish", "--output", dir.File("BULL.TXT")}}) {
            std::vector<std::string> argv = args;
            argv.insert(argv.end(), {"--wait", wait});
            const qxtest::Outcome run = qxtest::Run(QXDB_BIN, argv, dir.path().c_str(), opts, 20);
            EXPECT_EQ(run.err, "qxdb: " + db + ": busy: another run holds its lock\n");
            EXPECT_EQ(run.status, 2);
        }
    }
    EXPECT_EQ(qxtest::ReadFile(db), SomeDatabase('y'));
    EXPECT_FALSE(qxtest::FileExists(dir.File("BULL.TXT")));
    ASSERT_TRUE(held.Close().ok());

    // A killed writer's leftovers beside the page, and a file that only
    // looks like one; the page's lock, on its file beside the page, held by
    // another writer.
    const std::string bull = dir.File("BULL.TXT");
    qxtest::WriteFile(bull, "the old page\r\n");
    qxtest::WriteFile(bull + ".qx-Ab3dE9", "a killed writer's page");
    qxtest::WriteFile(bull + ".qx-notours", "someone else's");
    qxtest::WriteFile(qx::LockName(bull), "");
    ASSERT_TRUE(qx::OpenFile(qx::DefaultEnv(), qx::LockName(bull), qx::OpenMode::Update, held).ok());
    ASSERT_TRUE(held.Lock().ok());
    qxtest::Outcome run = qxtest::Run(QXDB_BIN, {"top", "--output", bull, "--wait", "0"}, dir.path().c_str(), opts, 20);
    EXPECT_EQ(run.err, "qxdb: " + bull + ": busy: another run holds its lock\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(qxtest::FileExists(bull + ".qx-Ab3dE9")) << "removed under another writer's lock";
    ASSERT_TRUE(held.Close().ok());
    for (const bool ranks : {false, true}) {
        SCOPED_TRACE(ranks ? "qxranks" : "qxdb top --output");
        qxtest::WriteFile(bull + ".qx-Ab3dE9", "a killed writer's page");
        run = ranks ? qxtest::Run(QXRANKS_BIN, {bull}, dir.path().c_str(), opts, 20)
                    : qxtest::Run(QXDB_BIN, {"top", "--output", bull, "--wait", "0"}, dir.path().c_str(), opts, 20);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(qxfault::ListDir(dir.path()),
                  (std::vector<std::string>{"BULL.TXT", "BULL.TXT.qx-notours", "GT_DWNLD.DBS"}));
    }
    // Nothing new to publish: the gate answers before the page or its lock
    // is touched, and the leftovers wait for the next run that publishes.
    qxtest::WriteFile(bull + ".qx-Ab3dE9", "a killed writer's page");
    run = qxtest::Run(QXRANKS_BIN, {bull}, dir.path().c_str(), opts, 20);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(qxtest::FileExists(bull + ".qx-Ab3dE9"));
}

// On Windows a reader that holds the database without sharing its deletion
// keeps the new file from being renamed over it: the count fails, and
// leaves neither a temporary file nor a second name of the old file.
TEST(HostileFault, AReaderThatSharesNoDeletionLeavesNoFileBehind) {
    qxtest::TempDir dir;
    const std::string db = dir.File("GT_DWNLD.DBS");
    qxtest::WriteFile(db, SomeDatabase('n'));
    qxtest::WriteFile(dir.File("GT_XMIT.LST"), XmitText('0', '0', "C:\\A.ZIP") + "\r\n");
    const std::vector<std::string> names = qxfault::ListDir(dir.path());
    const std::intptr_t reader = qxtest::HoldAsStrictReader(db);
    if (reader == qxtest::kNoReader)
        GTEST_SKIP() << "skipped: only Windows has readers that keep a file from being renamed over";
    const qxtest::Outcome run = qxtest::Run(QXCOUNT_BIN, {}, dir.path().c_str(), {}, 60);
    qxtest::ReleaseReader(reader);
    if (run.status == 0) {
        // The system renamed over the held file all the same (POSIX rename
        // semantics): nothing was left either way.
        EXPECT_NE(qxtest::ReadFile(db), SomeDatabase('n'));
    } else {
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.ends_with("Cannot write " + db + ".\n")) << run.out;
        EXPECT_EQ(qxtest::ReadFile(db), SomeDatabase('n'));
    }
    EXPECT_EQ(qxfault::ListDir(dir.path()), names);
}

// A console that cannot be written (a closed pipe, a full device) changes
// neither the outcome of a run nor its files.
TEST(HostileFault, AConsoleThatCannotBeWrittenChangesNothing) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "closed pipes and /dev/full are what POSIX consoles meet";
    const std::string counted = Reference(QXCOUNT_BIN, CountHost, "GT_DWNLD.DBS");
    for (bool closed_pipe : {true, false}) {
        SCOPED_TRACE(closed_pipe ? "closed pipe" : "/dev/full");
        qxfault::SpawnOptions opts;
        if (closed_pipe)
            opts.broken_stdout = true;  // as `qxcount | head -1` once head has gone
        else
            opts.out_path = "/dev/full";
        qxtest::TempDir dir;
        CountHost(dir);
        EXPECT_EQ(qxfault::Wait(qxfault::Spawn(QXCOUNT_BIN, {}, dir.path().c_str(), opts)), 0);
        EXPECT_EQ(qxtest::ReadFile(dir.File("GT_DWNLD.DBS")), counted);

        qxtest::WriteFile(dir.File("GT_DWNLD.DBS"), SomeDatabase('y'));
        EXPECT_EQ(qxfault::Wait(qxfault::Spawn(QXRANKS_BIN, {dir.File("BULL.TXT")}, dir.path().c_str(), opts)), 0);
        EXPECT_EQ(qxtest::ReadFile(dir.File("GT_DWNLD.DBS"))[28], 'n');
    }
}

// A line whose last separator stands in the size field, followed by a zero
// byte, still stores a name without one, and the bulletin lists every file.
TEST(HostileFault, ZeroBytesNeverStartAStoredName) {
    qxtest::TempDir dir;
    std::string odd = XmitText('0', '0', "ODD.ZIP");
    odd[6] = '\\';
    odd[7] = '\0';
    qxtest::WriteFile(dir.File("GT_XMIT.LST"),
                      odd + "\r\n" + odd + "\r\n" + XmitText('0', '0', "C:\\LOW.ZIP") + "\r\n");
    ASSERT_EQ(qxtest::RunProgram(QXCOUNT_BIN, {}, dir.path().c_str()).status, 0);
    const std::string db = qxtest::ReadFile(dir.File("GT_DWNLD.DBS"));
    ASSERT_EQ(db.size(), 29u + 2 * 24);
    EXPECT_EQ(db.substr(29, 12), " 56 0 0 ODD.");

    ASSERT_EQ(qxtest::RunProgram(QXRANKS_BIN, {dir.File("BULL.TXT")}, dir.path().c_str()).status, 0);
    const std::string page = qxtest::ReadFile(dir.File("BULL.TXT"));
    EXPECT_NE(page.find(" 56 0 0 ODD."), std::string::npos);
    EXPECT_NE(page.find("LOW.ZIP"), std::string::npos);
}

// Names holding ESC, BEL, TAB, CR and 0x1A, counted from a transfer list or
// stored by another writer, never reach a terminal as controls: the code
// page 437 page and its ansi form show each as '?' with every border in its
// column, the UTF-8 forms show their glyphs, and qxdb's messages escape them.
TEST(HostileFault, ControlBytesOfNamesNeverReachATerminal) {
    qxtest::TempDir dir;
    qxtest::WriteFile(dir.File("GT_XMIT.LST"), XmitText('0', '0', "C:\\UP\\\x1b[2J.ZIP") + "\r\n" +
                                                   XmitText('0', '0', "C:\\UP\\BEL\a\t.ZIP") + "\r\n");
    ASSERT_EQ(qxtest::RunProgram(QXCOUNT_BIN, {}, dir.path().c_str()).status, 0);
    // Two more, as some other writer might store them: a carriage return,
    // and an end-of-text byte followed by zero bytes.
    std::string db = qxtest::ReadFile(dir.File("GT_DWNLD.DBS"));
    db += qxtest::DatabaseBytes({}, {Record("CR\rX.ZIP", 2, "05/01/1993")}).substr(29);
    qx::FILCTR_REC eot = Record("", 3, "05/01/1993");
    eot.fil_name = qx::MakeFileName(std::string("EOT\x1a\0\0\0", 7));
    db += qxtest::DatabaseBytes({}, {eot}).substr(29);
    qxtest::WriteFile(dir.File("GT_DWNLD.DBS"), db);

    // Every line of a cp437 page: five spaces, the frame at both ends, 58
    // columns in between, CR LF; no other control byte anywhere.
    auto check_page = [](const std::string& page, std::size_t lines) {
        std::size_t at = 0, count = 0;
        while (at < page.size()) {
            const std::size_t end = page.find("\r\n", at);
            ASSERT_NE(end, std::string::npos);
            const std::string line = page.substr(at, end - at);
            EXPECT_EQ(line.size(), 63u) << line;
            EXPECT_TRUE(line[5] == '\xB3' || line[5] == '\xDA' || line[5] == '\xC3' || line[5] == '\xC0') << line;
            for (char c : line)
                EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == '\x7f') << line;
            at = end + 2;
            count++;
        }
        EXPECT_EQ(count, lines);
    };
    const std::string bull = dir.File("BULL.TXT");
    ASSERT_EQ(qxtest::RunProgram(QXRANKS_BIN, {bull}, dir.path().c_str()).status, 0);
    const std::string page = qxtest::ReadFile(bull);
    check_page(page, 13);
    for (const char* shown : {"?[2J.ZIP    ", "BEL??.ZIP   ", "CR?X.ZIP    ", "EOT?        "})
        EXPECT_NE(page.find(std::string("\xB3 ") + shown + "  \xB3"), std::string::npos) << shown;

    // The console's CR LF comes back as LF on Windows.
    const std::string lf = std::regex_replace(page, std::regex("\r\n"), "\n");
    qxfault::SpawnOptions opts;
    opts.catch_err = true;
    qxtest::Outcome run = qxtest::Run(QXDB_BIN, {"top", "--format", "cp437"}, dir.path().c_str(), opts);
    EXPECT_EQ(std::regex_replace(run.out, std::regex("\r\n"), "\n"), lf);
    run = qxtest::Run(QXDB_BIN, {"top", "--format", "ansi"}, dir.path().c_str(), opts);
    const std::string plain = std::regex_replace(run.out, std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_EQ(std::regex_replace(plain, std::regex("\r\n"), "\n"), lf);
    run = qxtest::Run(QXDB_BIN, {"top", "--format", "utf8"}, dir.path().c_str(), opts);
    for (const char* shown : {"←[2J.ZIP      │", "BEL•○.ZIP     │", "CR♪X.ZIP      │", "EOT→          │"})
        EXPECT_NE(run.out.find(std::string("│ ") + shown), std::string::npos) << shown << "\n" << run.out;

    run = qxtest::Run(QXDB_BIN, {"show", "\x1b[2J\a"}, dir.path().c_str(), opts);
    EXPECT_EQ(run.err, "qxdb: \\x1b[2J\\x07: not in " + dir.File("GT_DWNLD.DBS") + "\n");
    EXPECT_EQ(run.status, 1);
}

// Paths holding bytes a terminal takes for commands (ESC, BEL, a C1 CSI in
// UTF-8), from GTPATH, a node list or an argument: every message of every
// program shows each of them as '?', and nothing else of the path changes.
TEST(HostileFault, ControlBytesOfPathsNeverReachATerminal) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "skipped: Windows names hold no control bytes";
    qxtest::TempDir dir;
    const std::string evil = "\x1b]0;PWNED\a\x1b[2J\xC2\x9B" "31m";
    const std::string shown = "?]0;PWNED??[2J?31m";
    const std::string host = dir.File("h" + evil);  // not there
    const std::string node = dir.File("n" + evil);  // a node whose database is too short
    const std::string shown_host = dir.File("h" + shown);
    const std::string shown_node = dir.File("n" + shown);
    ASSERT_TRUE(qxtest::MakeDir(node));
    qxtest::WriteFile(qx::JoinPath(node, "GT_DWNLD.DBS"), "short");
    qxtest::WriteFile(dir.File("GT_DWNLD.LST"), node + "\n" + dir.File("g" + evil) + "\n");
    const std::string count_banner = "QXCOUNT by Quillandrex\nBeta version 1. Released 5/6/93\n";
    const std::string merge_banner = "QXMERGE by Quillandrex\nBeta version 1. Released 5/6/93\n";
    const struct {
        const char* what;
        const char* bin;
        std::vector<std::string> args;
        std::string gtpath, out, err;
        int status;
    } cases[] = {
        {"qxcount's host", QXCOUNT_BIN, {}, host,
         count_banner + "\nFile names are " + shown_host + "/GT_XMIT.LST and " + shown_host + "/GT_DWNLD.DBS" +
             "Cannot open " + shown_host + "/GT_XMIT.LST for reading.\n", "", 2},
        {"qxmerge's host", QXMERGE_BIN, {}, host,
         merge_banner + "\nFile names are " + shown_host + "/GT_DWNLD.LST and " + shown_host + "/GT_DWNLD.TOT\n" +
             "Cannot open " + shown_host + "/GT_DWNLD.LST for reading.\n", "", 2},
        {"qxmerge's nodes", QXMERGE_BIN, {}, dir.path(),
         merge_banner + "\nFile names are " + dir.File("GT_DWNLD.LST") + " and " + dir.File("GT_DWNLD.TOT") + "\n" +
             "Cannot read " + shown_node + "/GT_DWNLD.DBS.\nCannot open " + dir.File("g" + shown) + "/GT_DWNLD.DBS.\n",
         "", 0},
        {"qxranks' host", QXRANKS_BIN, {dir.File("B")}, host,
         kRanksBanner + "Cannot open " + shown_host + "/GT_DWNLD.DBS.\n", "", 2},
        {"qxranks' other node", QXRANKS_BIN, {dir.File("B"), "a:" + node}, dir.path(),
         kRanksBanner + "Cannot read " + shown_node + "/GT_DWNLD.DBS.\n", "", 2},
        {"qxdb's node", QXDB_BIN, {"--node", node, "list"}, dir.path(), "",
         "qxdb: " + shown_node + "/GT_DWNLD.DBS: not a database (5 bytes)\n", 2},
        {"qxdb's host", QXDB_BIN, {"info"}, host, "",
         "qxdb: " + shown_host + "/GT_DWNLD.DBS: " + qxtest::MissingReason(host) + "\n", 2},
    };
    // No byte below 0x20 but the line end, no 0x7F, no C1 control in UTF-8.
    const std::regex controls("[\x01-\x09\x0b-\x1f\x7f]|\xC2[\x80-\x9F]");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qxfault::SpawnOptions opts;
        opts.catch_err = true;
        const qxtest::Outcome run = qxtest::Run(c.bin, c.args, c.gtpath.c_str(), opts);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(std::regex_search(run.out + run.err, controls));
        EXPECT_EQ(run.status, c.status);
    }
}

// The bulletin replaces a regular file as one step, keeping its permission
// bits and a symlink to it; a FIFO or a device is written as it is.
TEST(HostileFault, BulletinIsReplacedWholeOrWrittenToItsDevice) {
    qxtest::TempDir dir;
    const std::string db = dir.File("GT_DWNLD.DBS");
    auto publish = [&](const std::string& bull) {
        qxtest::WriteFile(db, SomeDatabase('y'));
        const qxtest::Outcome run = qxtest::Run(QXRANKS_BIN, {bull}, dir.path().c_str(), {}, 20);
        EXPECT_EQ(run.out, kRanksBanner);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(qxtest::ReadFile(db)[28], 'n');
    };
    publish(dir.File("FIRST.TXT"));
    const std::string page = qxtest::ReadFile(dir.File("FIRST.TXT"));

    const std::string bull = dir.File("BULL.TXT");
    qxtest::WriteFile(bull, "yesterday's page\r\n");
    qxtest::SetMode(bull, 0640);
    const fs::perms mode = fs::status(bull).permissions();
    const qx::FileId old = IdOf(bull);
    publish(bull);
    EXPECT_NE(IdOf(bull), old);  // a new file, renamed into place
    EXPECT_EQ(fs::status(bull).permissions(), mode);
    EXPECT_EQ(qxtest::ReadFile(bull), page);

    std::error_code ec;
    fs::create_symlink("BULL.TXT", dir.File("LINK.TXT"), ec);
    if (!ec && fs::is_symlink(dir.File("LINK.TXT"))) {
        publish(dir.File("LINK.TXT"));
        EXPECT_TRUE(fs::is_symlink(dir.File("LINK.TXT")));
        EXPECT_EQ(qxtest::ReadFile(bull), page);
    }

    // A FIFO gets the page whole, read by whoever listens on it.
    const std::string fifo = dir.File("PAGE.FIFO");
    if (!qxtest::MakeFifo(fifo))
        GTEST_SKIP() << "no FIFOs or devices of our own on this system";
    std::string heard;
    std::thread listener([&] { heard = qxtest::ReadFile(fifo); });
    qxfault::SleepFor(0.05);
    publish(fifo);
    listener.join();
    EXPECT_EQ(heard, page);
    EXPECT_EQ(Kind(fifo), fs::file_type::fifo);

    const std::string device = dir.File("PRINTER");
    ASSERT_TRUE(qxtest::MakeNullDevice(device));
    publish(device);
    EXPECT_EQ(Kind(device), fs::file_type::character);
}

// On a file system without locks the writers' lock cannot be taken: a run
// that had to create its file removes it again.
TEST(HostileFault, ALockThatCannotBeTakenLeavesNoFileBehind) {
    if (std::string(QX_NOFLOCK_LIB).empty())
        GTEST_SKIP() << "no library preloading on this system";
    qxfault::SpawnOptions opts;
    opts.env = {std::string("LD_PRELOAD=") + QX_NOFLOCK_LIB, "ASAN_OPTIONS=verify_asan_link_order=0"};
    qxtest::TempDir dir;
    qxtest::WriteFile(dir.File("GT_XMIT.LST"), XmitText('0', '0', "C:\\A.ZIP") + "\r\n");
    qxtest::WriteFile(dir.File("GT_DWNLD.LST"), dir.path() + "\n");
    const std::vector<std::string> names = qxfault::ListDir(dir.path());

    qxtest::Outcome run = qxtest::Run(QXCOUNT_BIN, {}, dir.path().c_str(), opts);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.ends_with("Cannot create " + dir.File("GT_DWNLD.DBS") + ".\n")) << run.out;
    run = qxtest::Run(QXMERGE_BIN, {}, dir.path().c_str(), opts);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.ends_with("Cannot create " + dir.File("GT_DWNLD.TOT") + ".\n")) << run.out;
    EXPECT_EQ(qxfault::ListDir(dir.path()), names);
}
