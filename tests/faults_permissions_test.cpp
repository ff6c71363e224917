// Runs of the built programs as an unprivileged user (user 65534 when the
// suite runs as root) on files and directories they may not write: each
// refuses with its message, exits 2 and leaves the database untouched.
#include <cctype>
#include <filesystem>

#include <gtest/gtest.h>

#include "faults_util.h"
#include "testutil.h"

namespace {

enum class Prog { Count, Merge, Ranks };

struct PermCase {
    const char* what;
    Prog prog;
    unsigned dir_mode;   // of the host directory, set after the files are made
    unsigned file_mode;  // of the database or totals; 0: there is none
    const char* message;  // the last line, with %s the file's path
    char flag = 'y';      // the database's update flag
};

const PermCase kCases[] = {
    {"read-only database", Prog::Count, 0777, 0444, "Cannot create %s.\n"},
    {"database in an unwritable directory", Prog::Count, 0555, 0666, "Cannot write %s.\n"},
    {"no database, unwritable directory", Prog::Count, 0555, 0, "Cannot create %s.\n"},
    {"read-only totals", Prog::Merge, 0777, 0444, "Cannot create %s.\n"},
    {"totals in an unwritable directory", Prog::Merge, 0555, 0666, "Cannot write %s.\n"},
    {"no totals, unwritable directory", Prog::Merge, 0555, 0, "Cannot create %s.\n"},
    {"read-only database", Prog::Ranks, 0777, 0444, "Cannot open %s.\n"},
    {"bulletin in an unwritable directory", Prog::Ranks, 0555, 0666, "Cannot create bulletin file.\n\n"},
    // The gate comes first: with nothing new the page's directory is never
    // looked at.
    {"nothing new, bulletin in an unwritable directory", Prog::Ranks, 0555, 0666,
     "No new downloads, bulletin does not need updating.\n", 'n'},
};

void PrintTo(const PermCase& c, std::ostream* os) {
    *os << c.what;
}

std::string Expand(const char* message, const std::string& path) {
    std::string text = message;
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, path);
    return text;
}

class UnprivilegedRun : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!qxfault::CanRunUnprivileged(why))
            GTEST_SKIP() << "skipped: cannot run the programs as an unprivileged user: " << why;
        // The programs run from a copy the unprivileged user can reach,
        // wherever the build tree lies.
        qxtest::SetMode(bins_.path(), 0755);
        for (const char* bin : {QXCOUNT_BIN, QXMERGE_BIN, QXRANKS_BIN, QXDB_BIN}) {
            const std::filesystem::path from(bin);
            std::filesystem::copy_file(from, bins_.path() / from.filename());
        }
        qxtest::SetMode(host_.path(), 0755);
    }
    void TearDown() override { qxtest::SetMode(host_.path(), 0700); }

    std::string Bin(const char* bin) const {
        return bins_.File(std::filesystem::path(bin).filename().string());
    }

    qxtest::TempDir bins_;
    qxtest::TempDir host_;
};

// "Count" and the case's words run together: CountReadOnlyDatabase.
std::string CaseName(const testing::TestParamInfo<PermCase>& info) {
    static const char* const progs[] = {"Count", "Merge", "Ranks"};
    std::string name = progs[static_cast<int>(info.param.prog)];
    bool upper = true;
    for (const char* p = info.param.what; *p; p++) {
        if (!std::isalnum(static_cast<unsigned char>(*p))) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
        upper = false;
    }
    return name;
}

class PermissionFault : public UnprivilegedRun, public testing::WithParamInterface<PermCase> {};

}  // namespace

TEST_P(PermissionFault, RefusedAndUntouched) {
    const PermCase& c = GetParam();
    const std::string host = host_.path();
    std::string bin, file;
    std::vector<std::string> args;
    if (c.prog == Prog::Count) {
        bin = Bin(QXCOUNT_BIN);
        file = host_.File("GT_DWNLD.DBS");
        qxtest::WriteFile(host_.File("GT_XMIT.LST"), qxfault::BigXmitList(500, 100, 1));
    } else if (c.prog == Prog::Merge) {
        bin = Bin(QXMERGE_BIN);
        file = host_.File("GT_DWNLD.TOT");
        ASSERT_TRUE(qxtest::MakeDir(host_.File("node1")));
        qxtest::WriteFile(host_.File("node1/GT_DWNLD.DBS"), qxfault::BigDatabase(300, 'n', 2));
        qxtest::WriteFile(host_.File("GT_DWNLD.LST"), host_.File("node1") + "\r\n");
    } else {
        bin = Bin(QXRANKS_BIN);
        file = host_.File("GT_DWNLD.DBS");
        args = {host_.File("BULL.TXT")};
    }
    const std::string before = qxfault::BigDatabase(200, c.flag, 3);
    if (c.file_mode != 0) {
        qxtest::WriteFile(file, before);
        qxtest::SetMode(file, c.file_mode);
    }
    qxtest::SetMode(host, c.dir_mode);
    const std::vector<std::string> names = qxfault::ListDir(host);

    qxfault::SpawnOptions opts;
    opts.cwd = host;
    opts.unprivileged = true;
    const qxfault::Outcome run = qxfault::Run(bin, args, host.c_str(), opts);
    EXPECT_EQ(run.status, 2) << run.out;
    const std::string message = Expand(c.message, file);
    EXPECT_TRUE(run.out.ends_with(message)) << run.out;
    EXPECT_EQ(qxfault::ListDir(host), names);
    if (c.file_mode != 0) {
        EXPECT_EQ(qxtest::ReadFile(file), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PermissionFault, testing::ValuesIn(kCases), CaseName);

// In an unwritable directory a writable database can still be published:
// only its header is rewritten, in place.
TEST_F(UnprivilegedRun, BulletinMakerRewritesTheHeaderInPlace) {
    qxtest::TempDir pages;
    qxtest::SetMode(pages.path(), 0777);
    const std::string db = host_.File("GT_DWNLD.DBS");
    std::string before = qxfault::BigDatabase(200, 'y', 4);
    qxtest::WriteFile(db, before);
    qxtest::SetMode(db, 0666);
    qxtest::SetMode(host_.path(), 0555);

    qxfault::SpawnOptions opts;
    opts.unprivileged = true;
    const qxfault::Outcome run =
        qxfault::Run(Bin(QXRANKS_BIN), {pages.File("BULL.TXT")}, host_.path().c_str(), opts);
    EXPECT_EQ(run.status, 0) << run.out;
    before[28] = 'n';
    EXPECT_EQ(qxtest::ReadFile(db), before);
    EXPECT_TRUE(qxtest::FileExists(pages.File("BULL.TXT")));
}

// qxdb on a database its user may read but not write, in a directory it
// may not write either: a dry run of every edit tells what would change,
// and the edit itself is refused with nothing on standard output and the
// file as it was.
TEST_F(UnprivilegedRun, QxdbDryRunsNeedOnlyReadAccess) {
    const std::string db = host_.File("GT_DWNLD.DBS");
    const std::string before = qxfault::BigDatabase(50, 'n', 5);
    qxtest::WriteFile(db, before);
    qxtest::WriteFile(host_.File("in.csv"), "name,count,last_download\nX.ZIP,1,1993-05-01\n");
    qxtest::SetMode(db, 0444);
    qxtest::SetMode(host_.File("in.csv"), 0444);
    qxtest::SetMode(host_.path(), 0555);
    const std::vector<std::string> names = qxfault::ListDir(host_.path());
    qxfault::SpawnOptions opts;
    opts.unprivileged = true;
    opts.catch_err = true;
    for (const std::vector<std::string>& edit : std::vector<std::vector<std::string>>{
             {"remove", "F000001.ZIP"}, {"rename", "F000001.ZIP", "NEW.ZIP"}, {"set", "F000001.ZIP", "+1"},
             {"reset"}, {"repair"}, {"header", "--flag", "y"}}) {
        const std::string label = ::testing::PrintToString(edit);
        std::vector<std::string> dry = edit;
        dry.push_back("--dry-run");
        qxfault::Outcome run = qxfault::Run(Bin(QXDB_BIN), dry, host_.path().c_str(), opts);
        EXPECT_EQ(run.status, 0) << label << run.err;
        EXPECT_EQ(run.err, "") << label;
        EXPECT_TRUE(run.out.ends_with("dry run: nothing written\n")) << label << run.out;

        run = qxfault::Run(Bin(QXDB_BIN), edit, host_.path().c_str(), opts);
        EXPECT_EQ(run.status, 2) << label;
        EXPECT_EQ(run.out, "") << label;
        EXPECT_EQ(run.err, "qxdb: " + db + ": Permission denied\n") << label;
        EXPECT_EQ(qxtest::ReadFile(db), before) << label;
        EXPECT_EQ(qxfault::ListDir(host_.path()), names) << label;
    }
}
