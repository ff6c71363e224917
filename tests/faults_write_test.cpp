// Runs of the built programs whose writes fail, through a file-size limit
// or a full file system: each says so, exits 2 and leaves its file as it was.
#include <cstdio>

#include <gtest/gtest.h>

#include "faults_util.h"
#include "platform.h"
#include "testutil.h"

namespace {

// A small file system mounted on a scratch directory for the length of a test.
class SmallFs {
public:
    SmallFs() : mounted_(qxtest::MountSmallFs(dir_.path(), 512 * 1024, error_)) {}
    ~SmallFs() {
        if (mounted_)
            qxtest::UnmountSmallFs(dir_.path());
    }
    SmallFs(const SmallFs&) = delete;
    SmallFs& operator=(const SmallFs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return dir_.path(); }
    std::string File(const std::string& name) const { return dir_.File(name); }

    // Takes every free byte with one more file.
    void Fill() const {
        std::FILE* f = std::fopen(File("filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::setvbuf(f, nullptr, _IONBF, 0);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        while (std::fwrite("f", 1, 1, f) == 1) {
        }
        std::fclose(f);
    }

private:
    qxtest::TempDir dir_;
    std::string error_;
    bool mounted_;
};


std::string Names(const char* prefix, int n) {
    std::string list;
    for (int i = 0; i < n; i++)
        list += qxtest::XmitText('0', '0', "C:\\NEW\\" + std::string(prefix) + std::to_string(i) + ".ZIP") +
                "\r\n";
    return list;
}

// The counter's host in dir: a list of 2000 new names (a database of some
// 48 kB to write) and an old database of 100 records (2.4 kB), or none.
void CountHost(const std::string& dir, bool old_db) {
    qxtest::WriteFile(dir + "/GT_XMIT.LST", Names("N", 2000));
    if (old_db)
        qxtest::WriteFile(dir + "/GT_DWNLD.DBS", qxfault::BigDatabase(100, 'n', 1));
}

// The merger's host in dir: two nodes elsewhere of 1000 records each under
// different names (totals of 48 kB), and old totals of 100 records, or none.
void MergeHost(const std::string& dir, const qxtest::TempDir& nodes, bool old_tots) {
    std::string list;
    for (int n = 1; n <= 2; n++) {
        const std::string node = nodes.File("node" + std::to_string(n));
        qxtest::MakeDir(node);
        std::vector<qx::FILCTR_REC> recs;
        for (int i = 0; i < 1000; i++)
            recs.push_back(qxtest::Record(("N" + std::to_string(n) + "_" + std::to_string(i)).c_str(), 1,
                                          "05/01/1993"));
        qxtest::WriteFile(node + "/GT_DWNLD.DBS",
                          qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/01/1993", 2000, 0, 'y'),
                                                recs));
        list += node + "\r\n";
    }
    qxtest::WriteFile(dir + "/GT_DWNLD.LST", list);
    if (old_tots)
        qxtest::WriteFile(dir + "/GT_DWNLD.TOT", qxfault::BigDatabase(100, 'n', 2));
}

struct Before {
    std::vector<std::string> names;
    std::string bytes;  // the file's, empty when there is none
};

Before Snapshot(const std::string& dir, const std::string& file) {
    return {qxfault::ListDir(dir), qxtest::FileExists(file) ? qxtest::ReadFile(file) : ""};
}

// Runs bin on host and checks the refusal: the message as the last line,
// exit 2, the file and the directory as they were.
void ExpectWriteRefused(const char* bin, const std::string& host, const std::string& file,
                        long limit) {
    const Before before = Snapshot(host, file);
    qxfault::SpawnOptions opts;
    opts.cwd = host;
    opts.fsize_limit = limit;
    const qxfault::Outcome run = qxfault::Run(bin, {}, host.c_str(), opts);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.ends_with("\nCannot write " + file + ".\n"))
        << run.out.substr(run.out.size() > 200 ? run.out.size() - 200 : 0);
    EXPECT_EQ(qxfault::ListDir(host), before.names);
    if (!before.bytes.empty()) {
        EXPECT_EQ(qxtest::ReadFile(file), before.bytes);
    }
}

}  // namespace

TEST(WriteFault, SizeLimitRefusesTheCountersDatabase) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "no file-size limit (RLIMIT_FSIZE) to set on this system";
    for (bool old_db : {true, false}) {
        SCOPED_TRACE(old_db ? "with a database" : "without a database");
        qxtest::TempDir host;
        CountHost(host.path(), old_db);
        ExpectWriteRefused(QXCOUNT_BIN, host.path(), host.File("GT_DWNLD.DBS"), 16384);
    }
}

TEST(WriteFault, SizeLimitRefusesTheMergersTotals) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "no file-size limit (RLIMIT_FSIZE) to set on this system";
    for (bool old_tots : {true, false}) {
        SCOPED_TRACE(old_tots ? "with totals" : "without totals");
        qxtest::TempDir host, nodes;
        MergeHost(host.path(), nodes, old_tots);
        ExpectWriteRefused(QXMERGE_BIN, host.path(), host.File("GT_DWNLD.TOT"), 16384);
    }
}

TEST(WriteFault, FullFileSystemRefusesTheCountersDatabase) {
    for (bool old_db : {true, false}) {
        SCOPED_TRACE(old_db ? "with a database" : "without a database");
        SmallFs fs;
        if (!fs.mounted())
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << fs.error() << ")";
        CountHost(fs.path(), old_db);
        fs.Fill();
        ExpectWriteRefused(QXCOUNT_BIN, fs.path(), fs.File("GT_DWNLD.DBS"), -1);
    }
}

TEST(WriteFault, FullFileSystemRefusesTheMergersTotals) {
    for (bool old_tots : {true, false}) {
        SCOPED_TRACE(old_tots ? "with totals" : "without totals");
        SmallFs fs;
        if (!fs.mounted())
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << fs.error() << ")";
        qxtest::TempDir nodes;
        MergeHost(fs.path(), nodes, old_tots);
        fs.Fill();
        ExpectWriteRefused(QXMERGE_BIN, fs.path(), fs.File("GT_DWNLD.TOT"), -1);
    }
}

TEST(WriteFault, CounterSucceedsOnceThereIsRoomAgain) {
    SmallFs fs;
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << fs.error() << ")";
    CountHost(fs.path(), true);
    fs.Fill();
    ASSERT_EQ(qxfault::Run(QXCOUNT_BIN, {}, fs.path().c_str()).status, 2);
    ASSERT_TRUE(qxtest::RemoveFile(fs.File("filler")));
    const qxfault::Outcome run = qxfault::Run(QXCOUNT_BIN, {}, fs.path().c_str());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(qxtest::ReadFile(fs.File("GT_DWNLD.DBS")).size(), 29u + 24 * 2100);
}

// The bulletin maker writes its page before it lowers the flag: a page that
// cannot be written leaves the database as it was, flag 'y' included, and
// the old page whole.
TEST(WriteFault, BulletinMakerKeepsTheFlagWhenThePageCannotBeWritten) {
    for (bool full_fs : {false, true}) {
        SCOPED_TRACE(full_fs ? "full file system" : "file-size limit");
        if (!full_fs && !qxtest::IsPosix())
            continue;  // no file-size limit to set
        SmallFs fs;
        qxtest::TempDir plain;
        std::string host = plain.path();
        if (full_fs) {
            if (!fs.mounted())
                GTEST_SKIP() << "cannot mount a small tmpfs here (" << fs.error() << ")";
            host = fs.path();
        }
        const std::string db = host + "/GT_DWNLD.DBS";
        const std::string before = qxfault::BigDatabase(2000, 'y', 3);
        qxtest::WriteFile(db, before);
        qxtest::WriteFile(host + "/BULL.TXT", "yesterday's page\r\n");
        if (full_fs)
            fs.Fill();
        const std::vector<std::string> names = qxfault::ListDir(host);

        qxfault::SpawnOptions opts;
        opts.fsize_limit = full_fs ? -1 : 64;
        const qxfault::Outcome run =
            qxfault::Run(QXRANKS_BIN, {host + "/BULL.TXT"}, host.c_str(), opts);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "QXRANKS by Quillandrex\nBeta version 1. Released 5/6/93\n"
                           "Cannot create bulletin file.\n\n");
        EXPECT_EQ(qxtest::ReadFile(db), before);
        EXPECT_EQ(qxtest::ReadFile(host + "/BULL.TXT"), "yesterday's page\r\n");
        EXPECT_EQ(qxfault::ListDir(host), names);

        // The next run, with room, still publishes.
        if (full_fs) {
            ASSERT_TRUE(qxtest::RemoveFile(fs.File("filler")));
        }
        EXPECT_EQ(qxfault::Run(QXRANKS_BIN, {host + "/BULL.TXT"}, host.c_str()).status, 0);
        EXPECT_EQ(qxtest::ReadFile(db)[28], 'n');
    }
}
