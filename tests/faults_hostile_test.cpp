// The surroundings a careless caller or an attacker gives the built
// programs: closed standard descriptors, devices and FIFOs where files
// belong, a bulletin path that names the database, a console that cannot be
// written, leftovers of killed runs, names with zero bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "faults_util.h"
#include "testutil.h"

using qxtest::Record;
using qxtest::XmitText;

namespace {

const std::string kRanksBanner = "QXRANKS by Quillandrex\nBeta version 1. Released 5/6/93\n";

std::string SomeDatabase(char update) {
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/01/1993", 40, 2, update),
                                 {Record("CHESS.ZIP", 30, "05/01/1993"), Record("GO.ZIP", 10, "04/20/1993")});
}

// A counting host whose run prints more than the console's buffer holds,
// so that the console is written while the database is open.
void CountHost(const std::string& dir) {
    qxtest::WriteFile(dir + "/GT_XMIT.LST", qxfault::BigXmitList(30000, 500, 7));
    qxtest::WriteFile(dir + "/GT_DWNLD.DBS", SomeDatabase('n'));
}

// A merging host of two nodes, each printing a line per record.
void MergeHost(const std::string& dir) {
    std::string list;
    for (const char* node : {"n1", "n2"}) {
        ASSERT_EQ(::mkdir((dir + "/" + node).c_str(), 0755), 0);
        qxtest::WriteFile(dir + "/" + node + "/GT_DWNLD.DBS", qxfault::BigDatabase(20000, 'y', node[1]));
        list += dir + "/" + node + "\n";
    }
    qxtest::WriteFile(dir + "/GT_DWNLD.LST", list);
}

// What a run with ordinary descriptors makes of a fresh host.
std::string Reference(const char* bin, void (*setup)(const std::string&), const std::string& file) {
    qxtest::TempDir dir;
    setup(dir.path());
    EXPECT_EQ(qxtest::RunProgram(bin, {}, dir.path().c_str()).status, 0);
    return qxtest::ReadFile(dir.File(file));
}

// A character device of our own: the null device made with mknod as root,
// else a symlink to /dev/null, which an ordinary user cannot replace anyway.
// A program that wrongly replaced a device then replaces only ours.
bool MakeDevice(const std::string& path) {
    if (::geteuid() == 0)
        return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    return ::symlink("/dev/null", path.c_str()) == 0;
}

bool IsFifo(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

// Started with standard input and output closed, as some schedulers do, a
// program must not take those descriptors for its files: the console would
// then be written into the database.
TEST(HostileFault, ClosedStandardDescriptorsNeverReachTheFiles) {
    struct Case {
        const char* bin;
        void (*setup)(const std::string&);
        const char* file;
    } cases[] = {{QXCOUNT_BIN, CountHost, "GT_DWNLD.DBS"}, {QXMERGE_BIN, MergeHost, "GT_DWNLD.TOT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bin);
        const std::string want = Reference(c.bin, c.setup, c.file);
        for (bool fails : {false, true}) {
            qxtest::TempDir dir;
            c.setup(dir.path());
            const std::string before = qxtest::FileExists(dir.File(c.file)) ? qxtest::ReadFile(dir.File(c.file)) : "";
            qxfault::SpawnOptions opts;
            opts.close_stdin = opts.close_stdout = true;
            opts.fsize_limit = fails ? 4096 : -1;  // too small for the new file
            const int status = qxfault::Wait(qxfault::Spawn(c.bin, {}, dir.path().c_str(), opts));
            if (fails) {
                EXPECT_EQ(status, 2);
                if (!before.empty()) {
                    EXPECT_EQ(qxtest::ReadFile(dir.File(c.file)), before);
                } else {
                    EXPECT_FALSE(qxtest::FileExists(dir.File(c.file)));
                }
            } else {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(qxtest::ReadFile(dir.File(c.file)), want);
            }
        }
    }
}

// A database, totals file or node database that is a FIFO, a device or a
// directory is never read, waited on or replaced.
TEST(HostileFault, SpecialFilesAreRefusedAtOnce) {
    enum Kind { Fifo, FifoLink, Device, Directory };
    for (Kind kind : {Fifo, FifoLink, Device, Directory}) {
        SCOPED_TRACE(kind);
        auto make = [kind](const std::string& path) {
            switch (kind) {
            case Fifo:
                return ::mkfifo(path.c_str(), 0644) == 0;
            case FifoLink:
                return ::mkfifo((path + ".fifo").c_str(), 0644) == 0 &&
                       ::symlink((path + ".fifo").c_str(), path.c_str()) == 0;
            case Device:
                return MakeDevice(path);
            case Directory:
                return ::mkdir(path.c_str(), 0755) == 0;
            }
            return false;
        };
        auto intact = [kind](const std::string& path) {
            if (kind == Device)
                return IsCharDevice(path);
            if (kind == Directory) {
                struct stat st {};
                return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            return IsFifo(path);
        };

        qxtest::TempDir dir;
        const std::string db = dir.File("GT_DWNLD.DBS");
        qxtest::WriteFile(dir.File("GT_XMIT.LST"), XmitText('0', '0', "C:\\A.ZIP") + "\r\n");
        ASSERT_TRUE(make(db));
        qxtest::Outcome run = qxtest::Run(QXCOUNT_BIN, {}, dir.path().c_str(), {}, 20);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.ends_with("Cannot create " + db + ".\n")) << run.out;
        EXPECT_TRUE(intact(db));

        run = qxtest::Run(QXRANKS_BIN, {dir.File("BULL.TXT")}, dir.path().c_str(), {}, 20);
        EXPECT_EQ(run.out, kRanksBanner + "Cannot open " + db + ".\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_FALSE(qxtest::FileExists(dir.File("BULL.TXT")));

        // The merger: its own totals refused, a node passed over.
        ASSERT_EQ(::mkdir(dir.File("good").c_str(), 0755), 0);
        qxtest::WriteFile(dir.File("good/GT_DWNLD.DBS"), SomeDatabase('y'));
        qxtest::WriteFile(dir.File("GT_DWNLD.LST"), dir.path() + "\n" + dir.File("good") + "\n");
        run = qxtest::Run(QXMERGE_BIN, {}, dir.path().c_str(), {}, 20);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("Cannot read " + db + ".\n"), std::string::npos) << run.out;
        EXPECT_EQ(qxtest::ReadFile(dir.File("GT_DWNLD.TOT")), SomeDatabase('y'));
        EXPECT_TRUE(intact(db));

        const std::string tots = dir.File("GT_DWNLD.TOT");
        ASSERT_TRUE(qxtest::RemoveFile(tots));
        ASSERT_TRUE(make(tots));
        run = qxtest::Run(QXMERGE_BIN, {}, dir.path().c_str(), {}, 20);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.ends_with("Cannot create " + tots + ".\n")) << run.out;
        EXPECT_TRUE(intact(tots));
    }
}

// A bulletin path that names the database being published, by any name, is
// refused before anything is written.
TEST(HostileFault, BulletinPathNamingTheDatabaseIsRefused) {
    for (const char* how : {"same path", "symlink", "hard link", "through the totals"}) {
        SCOPED_TRACE(how);
        qxtest::TempDir dir;
        const std::string file = std::string(how) == "through the totals" ? "GT_DWNLD.TOT" : "GT_DWNLD.DBS";
        const std::string db = dir.File(file);
        qxtest::WriteFile(db, SomeDatabase('y'));
        std::string bull = db;
        if (std::string(how) == "symlink") {
            bull = dir.File("BULL.TXT");
            ASSERT_EQ(::symlink(db.c_str(), bull.c_str()), 0);
        } else if (std::string(how) == "hard link") {
            bull = dir.File("BULL.TXT");
            ASSERT_EQ(::link(db.c_str(), bull.c_str()), 0);
        }
        std::vector<std::string> args{bull};
        if (file == "GT_DWNLD.TOT")
            args.push_back("t");
        const qxtest::Outcome run = qxtest::Run(QXRANKS_BIN, args, dir.path().c_str());
        EXPECT_EQ(run.out, kRanksBanner + "Cannot create bulletin file.\n\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(qxtest::ReadFile(db), SomeDatabase('y'));
    }
}

// A console that cannot be written (a closed pipe, a full device) changes
// neither the outcome of a run nor its files.
TEST(HostileFault, AConsoleThatCannotBeWrittenChangesNothing) {
    const std::string counted = Reference(QXCOUNT_BIN, CountHost, "GT_DWNLD.DBS");
    for (bool closed_pipe : {true, false}) {
        SCOPED_TRACE(closed_pipe ? "closed pipe" : "/dev/full");
        qxtest::TempDir dir;
        CountHost(dir.path());
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);  // as `qxcount | head -1` once head has gone
        qxfault::SpawnOptions opts;
        if (closed_pipe)
            opts.out_fd = fds[1];
        else
            opts.out_path = "/dev/full";
        pid_t pid = qxfault::Spawn(QXCOUNT_BIN, {}, dir.path().c_str(), opts);
        ::close(fds[1]);
        EXPECT_EQ(qxfault::Wait(pid), 0);
        EXPECT_EQ(qxtest::ReadFile(dir.File("GT_DWNLD.DBS")), counted);

        qxtest::WriteFile(dir.File("GT_DWNLD.DBS"), SomeDatabase('y'));
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);
        if (closed_pipe)
            opts.out_fd = fds[1];
        pid = qxfault::Spawn(QXRANKS_BIN, {dir.File("BULL.TXT")}, dir.path().c_str(), opts);
        ::close(fds[1]);
        EXPECT_EQ(qxfault::Wait(pid), 0);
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
    const std::string page = [&] {
        publish(dir.File("FIRST.TXT"));
        return qxtest::ReadFile(dir.File("FIRST.TXT"));
    }();

    const std::string real = dir.File("real.txt");
    qxtest::WriteFile(real, "yesterday's page\r\n");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("real.txt", dir.File("BULL.TXT").c_str()), 0);
    struct stat old {};
    ASSERT_EQ(::stat(real.c_str(), &old), 0);
    publish(dir.File("BULL.TXT"));
    struct stat now {}, link {};
    ASSERT_EQ(::stat(real.c_str(), &now), 0);
    ASSERT_EQ(::lstat(dir.File("BULL.TXT").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_NE(now.st_ino, old.st_ino);  // a new file, renamed into place
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(qxtest::ReadFile(real), page);

    // A FIFO gets the page whole, read by whoever listens on it.
    const std::string fifo = dir.File("PAGE.FIFO");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string heard;
    std::thread listener([&] { heard = qxtest::ReadFile(fifo); });
    qxfault::SleepFor(0.05);
    publish(fifo);
    listener.join();
    EXPECT_EQ(heard, page);
    EXPECT_TRUE(IsFifo(fifo));

    const std::string device = dir.File("PRINTER");
    ASSERT_TRUE(MakeDevice(device));
    publish(device);
    EXPECT_TRUE(IsCharDevice(device));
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
