// What every edit of qxdb shares: the old file kept as a backup, a dry run
// that needs only read access, a download total that covers the counts,
// and an exit status that says whether the database changed. Run in-process
// with a fixed date.
#include "editsteps.h"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "faultenv.h"
#include "qxdb_util.h"
#include "testutil.h"

using namespace qx;
using qxtest::DatabaseBytes;
using qxtest::Header;
using qxtest::Record;

namespace {

using Host = qxtest::DbHost;
using Result = qxtest::DbResult;

const FILCTR_HED kHed = Header("04/01/1993", "05/06/1993", 300, 7, 'n');

const std::vector<FILCTR_REC> kRecs = {
    Record("CHESS.ZIP", 117, "05/04/1993"),
    Record("EDITOR.ZIP", 42, "05/05/1993"),
    Record("DOOM.ZIP", 35, "12/31/1992"),
};

std::string Db(FILCTR_HED hed = kHed, const std::vector<FILCTR_REC>& recs = kRecs) {
    return DatabaseBytes(hed, recs);
}

std::filesystem::perms Mode(const std::string& path) {
    return std::filesystem::status(path).permissions();
}

// The system as a user sees it who may read the database and its
// directory but write neither: every call that would change a file or a
// name is refused.
class ReadOnlyEnv : public qxtest::FaultEnv {
public:
    Status Open(const std::string& path, OpenMode mode, Handle& handle) override {
        if (mode != OpenMode::Read && mode != OpenMode::ReadAny)
            return Refused();
        return FaultEnv::Open(path, mode, handle);
    }
    Status Write(Handle, std::string_view) override { return Refused(); }
    Status Rename(const std::string&, const std::string&) override { return Refused(); }
    Status Link(const std::string&, const std::string&) override { return Refused(); }
    Status Remove(const std::string&) override { return Refused(); }

private:
    static Status Refused() { return Status::Error(Status::Code::Failed, "Permission denied"); }
};

// A run whose standard output goes through env, as the program's does.
Result RunWithConsole(Env& env, const char* gtpath, const std::vector<std::string>& args) {
    ConsoleBuf console(env);
    std::ostream out(&console);
    std::ostringstream err;
    const int status = RunDb({{env, gtpath, qxtest::kDbToday, out}, err, &console.status()}, args);
    return {status, "", err.str()};
}

}  // namespace

TEST(QxdbBackup, ResetRepairAndImportKeepTheFileTheyReplace) {
    Host host;
    const std::string bak = host.db() + ".bak";
    const std::string first = Db();
    qxtest::WriteFile(host.db(), first);
    qxtest::SetMode(host.db(), 0640);

    Result run = host.Run({"reset"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "reset " + host.db() + ": started 1993-05-06, 3 records removed\n");
    EXPECT_EQ(qxtest::ReadFile(bak), first);
    if (qxtest::IsPosix()) {
        EXPECT_EQ(Mode(bak), Mode(host.db()));
        EXPECT_EQ(Mode(bak), std::filesystem::perms(0640));
    }

    // The backup can be looked at as any database, and put back.
    run = host.Run({"--db", bak, "list", "--sort", "stored", "--format", "csv"});
    EXPECT_EQ(run.out, "rank,name,count,last_download\r\n1,CHESS.ZIP,117,1993-05-04\r\n2,EDITOR.ZIP,42,1993-05-05\r\n"
                       "3,DOOM.ZIP,35,1992-12-31\r\n");
    qxtest::WriteFile(host.db(), qxtest::ReadFile(bak));
    EXPECT_EQ(qxtest::ReadFile(host.db()), first);
    EXPECT_EQ(host.Run({"check"}).status, 0);

    // Each backup replaces the one before.
    const std::string torn = first + "xy";
    qxtest::WriteFile(host.db(), torn);
    run = host.Run({"repair"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(qxtest::ReadFile(bak), torn);
    qxtest::WriteFile(host.dir.File("in.csv"), "name,count,last_download\nX.ZIP,1,1993-05-01\n");
    const std::string repaired = qxtest::ReadFile(host.db());
    run = host.Run({"import", host.dir.File("in.csv")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(qxtest::ReadFile(bak), repaired);

    // --no-backup keeps none, and a dry run or an edit that changes nothing
    // writes none.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"reset", "--no-backup"}, {"repair", "--no-backup"}, {"reset", "--dry-run"}, {"repair"},
             {"remove", "NONE.ZIP", "--backup"}, {"import", "--no-backup", host.dir.File("in.csv")},
             {"import", "--dry-run", host.dir.File("in.csv")}}) {
        qxtest::WriteFile(bak, "the backup before");
        qxtest::WriteFile(host.db(), torn);
        if ((args[0] == "repair" && args.size() == 1) || args[0] == "import")
            qxtest::WriteFile(host.db(), first);  // nothing to mend; a file import takes
        const Result run = host.Run(args);
        if (args[0] == "import") {
            EXPECT_EQ(run.status, 0) << run.err;
        }
        EXPECT_EQ(qxtest::ReadFile(bak), "the backup before") << ::testing::PrintToString(args);
    }
}

TEST(QxdbBackup, TheOtherEditsKeepOneWhenAsked) {
    const struct {
        std::vector<std::string> args;
    } cases[] = {
        {{"remove", "DOOM.ZIP"}},
        {{"rename", "DOOM.ZIP", "DOOM2.ZIP"}},
        {{"set", "DOOM.ZIP", "+1"}},
        {{"header", "--cdrom", "8"}},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.args);
        Host host;
        const std::string bak = host.db() + ".bak";
        qxtest::WriteFile(host.db(), Db());
        Result run = host.Run(c.args);
        ASSERT_EQ(run.status, 0) << label << run.err;
        EXPECT_FALSE(qxtest::FileExists(bak)) << label;
        const std::string once = qxtest::ReadFile(host.db());
        qxtest::WriteFile(host.db(), Db());
        std::vector<std::string> args = c.args;
        args.push_back("--backup");
        run = host.Run(args);
        ASSERT_EQ(run.status, 0) << label << run.err;
        EXPECT_EQ(qxtest::ReadFile(bak), Db()) << label;
        EXPECT_EQ(qxtest::ReadFile(host.db()), once) << label;
    }
}

// What a killed run leaves beside the database goes with the next edit; a
// backup, and every other name, stays.
TEST(QxdbBackup, TheCleanupOfLeftoversNeverTouchesABackup) {
    Host host;
    qxtest::WriteFile(host.db(), Db());
    qxtest::WriteFile(host.db() + ".bak", "the backup");
    qxtest::WriteFile(host.db() + ".qx-AbC123", "a leftover");
    qxtest::WriteFile(host.db() + ".bak.qx-AbC123", "not ours");
    qxtest::WriteFile(host.db() + ".bak2", "not ours either");
    const Result run = host.Run({"set", "CHESS.ZIP", "1", "--no-backup"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(qxtest::ListDir(host.dir.path()),
              (std::vector<std::string>{"GT_DWNLD.DBS", "GT_DWNLD.DBS.bak", "GT_DWNLD.DBS.bak.qx-AbC123",
                                        "GT_DWNLD.DBS.bak2"}));
    EXPECT_EQ(qxtest::ReadFile(host.db() + ".bak"), "the backup");
}

TEST(QxdbBackup, ABackupThatCannotBeWrittenStopsTheEdit) {
    Host host;
    const std::string before = Db();
    qxtest::WriteFile(host.db(), before);
    qxtest::FaultEnv env;
    env.FailAt(qxtest::Call::Sync, 1);  // the backup's, before anything else is flushed
    const Result run = qxtest::RunDbIn(env, host.dir.path().c_str(), {"reset"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qxdb: " + host.db() + ".bak: cannot write the backup: " + qxtest::FaultEnv::kInjected +
                           " (--no-backup edits without one)\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);
    EXPECT_EQ(qxtest::ListDir(host.dir.path()), std::vector<std::string>{"GT_DWNLD.DBS"});
    // Without the backup the edit goes on.
    EXPECT_EQ(qxtest::RunDbIn(env, host.dir.path().c_str(), {"reset", "--no-backup"}).status, 0);
    EXPECT_EQ(qxtest::ReadFile(host.db()), DatabaseBytes(Header("05/06/1993", "05/06/1993", 0, 0, 'y'), {}));
}

// A dry run opens the database for reading alone, takes no lock and writes
// nothing, so a user who may only read the file can ask; the edit itself
// is then refused, with nothing on standard output.
TEST(QxdbDryRun, NeedsOnlyReadAccess) {
    Host host;
    qxtest::WriteFile(host.dir.File("in.csv"), "name,count,last_download\nX.ZIP,1,1993-05-01\n");
    // A torn file with a later record of a name, for reset and repair.
    const std::string torn = Db(kHed, {Record("CHESS.ZIP", 117, "05/04/1993"), Record("DOOM.ZIP", 35, "12/31/1992"),
                                       Record("CHESS.ZIP", 1, "05/06/1993")}) + "x";
    const struct {
        std::vector<std::string> args;
        std::string db;
    } cases[] = {
        {{"reset"}, torn},
        {{"reset", "--keep-names"}, torn},
        {{"repair"}, torn},
        {{"remove", "CHESS.ZIP"}, Db()},
        {{"rename", "CHESS.ZIP", "C.ZIP"}, Db()},
        {{"set", "DOOM.ZIP", "-5"}, Db()},
        {{"set", "N.ZIP", "3", "--create"}, Db()},
        {{"header", "--downloads", "400"}, Db()},
        {{"import", host.dir.File("in.csv")}, Db()},
        {{"import", "--update", host.dir.File("in.csv")}, Db()},
    };
    for (const auto& c : cases) {
        const std::string label = ::testing::PrintToString(c.args);
        qxtest::WriteFile(host.db(), c.db);
        std::vector<std::string> dry = c.args;
        dry.push_back("--dry-run");
        const Result asked = host.Run(dry);
        ReadOnlyEnv env;
        Result run = qxtest::RunDbIn(env, host.dir.path().c_str(), dry);
        EXPECT_EQ(run.status, asked.status) << label << run.err;
        EXPECT_EQ(run.err, "") << label;
        EXPECT_EQ(run.out, asked.out) << label;
        EXPECT_TRUE(run.out.ends_with("dry run: nothing written\n")) << label << run.out;
        EXPECT_EQ(qxtest::ReadFile(host.db()), c.db) << label;

        run = qxtest::RunDbIn(env, host.dir.path().c_str(), c.args);
        EXPECT_EQ(run.status, 2) << label;
        EXPECT_EQ(run.out, "") << label;
        EXPECT_EQ(run.err, "qxdb: " + host.db() + ": Permission denied\n") << label;
        EXPECT_EQ(qxtest::ReadFile(host.db()), c.db) << label;
    }
}

TEST(QxdbTotals, AnEditRaisesTheTotalToCoverTheCounts) {
    Host host;
    FILCTR_HED hed = Header("04/01/1993", "05/06/1993", 24, 0, 'n');
    const std::vector<FILCTR_REC> recs = {Record("CHESS.ZIP", 20, "05/04/1993"), Record("DOOM.ZIP", 4, "05/01/1993")};
    qxtest::WriteFile(host.db(), Db(hed, recs));

    // Told on a dry run, and nothing written.
    Result run = host.Run({"set", "CHESS.ZIP", "1000", "--dry-run"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "set CHESS.ZIP (count 20, last download 1993-05-04) to count 1000, last download 1993-05-04\n"
                       "raised the header's downloads from 24 to 1004, the sum of the counts\n"
                       "dry run: nothing written\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db(hed, recs));

    run = host.Run({"set", "CHESS.ZIP", "1000"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "set CHESS.ZIP (count 20, last download 1993-05-04) to count 1000, last download 1993-05-04\n"
                       "raised the header's downloads from 24 to 1004, the sum of the counts\n");
    run = host.Run({"check"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, host.db() + ": no problems found\n");
    hed.num_fildls = 1004;
    hed.update = 'y';
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db(hed, {Record("CHESS.ZIP", 1000, "05/04/1993"), recs[1]}));

    // Lower counts keep the total: downloads that happened stay counted.
    run = host.Run({"set", "CHESS.ZIP", "-990"});
    EXPECT_EQ(run.out, "set CHESS.ZIP (count 1000, last download 1993-05-04) to count 10, last download 1993-05-04\n");
    EXPECT_EQ(host.Run({"header", "--format", "csv"}).out,
              "path,start_date,last_date,downloads,cdrom,update\r\n" + host.db() + ",1993-04-01,1993-05-06,1004,0,y\r\n");

    // An import's counts, alike.
    hed.num_fildls = 24;
    qxtest::WriteFile(host.db(), Db(hed, recs));
    qxtest::WriteFile(host.dir.File("in.csv"), "name,count,last_download\nCHESS.ZIP,500,1993-05-04\n");
    run = host.Run({"import", host.dir.File("in.csv")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with("raised the header's downloads from 24 to 500, the sum of the counts\n")) << run.out;
    EXPECT_EQ(host.Run({"check"}).status, 0);

    // repair mends a file whose counts passed its total.
    hed.num_fildls = 3;
    qxtest::WriteFile(host.db(), Db(hed, recs));
    EXPECT_EQ(host.Run({"check"}).status, 1);
    run = host.Run({"repair"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "raised the header's downloads from 3 to 24, the sum of the counts\n");
    EXPECT_EQ(host.Run({"check"}).status, 0);
}

// Exit status 2 means nothing changed: an edit whose new file is in place
// keeps its status when its report cannot be written, and says so.
TEST(QxdbExitStatus, AReportLostAfterTheChangeIsToldAndTheStatusStands) {
    Host host;
    qxtest::WriteFile(host.db(), Db());
    qxtest::FaultEnv env;
    env.FailAt(qxtest::Call::Console, 1);
    Result run = RunWithConsole(env, host.dir.path().c_str(), {"remove", "CHESS.ZIP"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "qxdb: " + host.db() + ": changed, but the report of the change could not be written: " +
                           qxtest::FaultEnv::kInjected + "\n");
    FILCTR_HED hed = kHed;
    hed.update = 'y';
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db(hed, {kRecs[1], kRecs[2]}));

    // Nothing changed: the lost output is the failure.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list"}, {"remove", "EDITOR.ZIP", "--dry-run"}, {"set", "EDITOR.ZIP", "42"}, {"--help"}}) {
        const std::string before = qxtest::ReadFile(host.db());
        qxtest::FaultEnv failing;
        failing.FailAt(qxtest::Call::Console, 1);
        run = RunWithConsole(failing, host.dir.path().c_str(), args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(run.err, std::string("qxdb: write error: ") + qxtest::FaultEnv::kInjected + "\n");
        EXPECT_EQ(qxtest::ReadFile(host.db()), before);
    }

    // A reader that stopped reading is nobody's error.
    struct GoneEnv : qxtest::FaultEnv {
        Status WriteConsole(std::string_view) override { return Status::Error(Status::Code::Gone, "Broken pipe"); }
    } gone;
    run = RunWithConsole(gone, host.dir.path().c_str(), {"remove", "EDITOR.ZIP"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

namespace {

// The backup an edit keeps, over a backup of an earlier edit.
const char* const kPreviousBackup = "the backup of an earlier edit";

// Every edit, keeping a backup, each on the database Before(), a backup
// before it beside it.
const std::vector<std::vector<std::string>> kBackedUpEdits = {
    {"reset"},
    {"reset", "--keep-names"},
    {"set", "DOOM.ZIP", "+1", "--backup"},
    {"header", "--cdrom", "8", "--backup"},
    {"import", "IN"},
    {"import", "--update", "IN"},
    {"remove", "EDITOR.ZIP", "--backup"},
    {"rename", "EDITOR.ZIP", "WRITER.ZIP", "--backup"},
    {"rename", "--merge", "DOOM.ZIP", "CHESS.ZIP", "--backup"},
    {"repair"},
};

// The database an edit starts from: Db(), or for repair one with a count
// below 0 to mend.
std::string Before(const std::vector<std::string>& args) {
    if (args[0] != "repair")
        return Db();
    return Db(kHed, {Record("CHESS.ZIP", 117, "05/04/1993"), Record("EDITOR.ZIP", -4, "05/05/1993")});
}

Result RunBackedUp(Env& env, const Host& host, std::vector<std::string> args) {
    qxtest::WriteFile(host.db(), Before(args));
    qxtest::WriteFile(host.db() + ".bak", kPreviousBackup);
    qxtest::WriteFile(host.dir.File("in.csv"), "name,count,last_download\nX.ZIP,1,1993-05-01\nCHESS.ZIP,2,1993-05-02\n");
    for (std::string& arg : args) {
        if (arg == "IN")
            arg = host.dir.File("in.csv");
    }
    return qxtest::RunDbIn(env, host.dir.path().c_str(), args);
}

}  // namespace

// Every call of every kind made to fail in turn: an edit that fails leaves
// the backup before it byte for byte, beside the old database; one that
// succeeds leaves the old database as the backup.
TEST(QxdbBackup, AFailedEditLeavesTheBackupBeforeItByteForByte) {
    for (const std::vector<std::string>& args : kBackedUpEdits) {
        const std::string what = ::testing::PrintToString(args);
        Host host;
        qxtest::FaultEnv counting;
        ASSERT_EQ(RunBackedUp(counting, host, args).status, 0) << what;
        const std::string after = qxtest::ReadFile(host.db());
        ASSERT_EQ(qxtest::ReadFile(host.db() + ".bak"), Before(args)) << what;
        int failed = 0;
        for (int k = 0; k < qxtest::kCallKinds; k++) {
            const auto kind = static_cast<qxtest::Call>(k);
            for (int n = 1; n <= counting.calls(kind); n++) {
                const std::string label = what + ": " + qxtest::CallName(kind) + " " + std::to_string(n);
                Host fresh;
                qxtest::FaultEnv env;
                env.FailAt(kind, n);
                const Result run = RunBackedUp(env, fresh, args);
                ASSERT_TRUE(env.faulted()) << label;
                const bool done = run.status == 0;
                failed += !done;
                EXPECT_TRUE(done || run.status == 2) << label << run.err;
                EXPECT_EQ(qxtest::ReadFile(fresh.db()), done ? after : Before(args)) << label;
                EXPECT_EQ(qxtest::ReadFile(fresh.db() + ".bak"), done ? Before(args) : kPreviousBackup) << label;
                env.LoseUnsynced();
                EXPECT_EQ(qxtest::ReadFile(fresh.db()), done ? after : Before(args)) << label << ", after a crash";
                EXPECT_EQ(qxtest::ReadFile(fresh.db() + ".bak"), done ? Before(args) : kPreviousBackup)
                    << label << ", after a crash";
            }
        }
        EXPECT_GT(failed, 8) << what;
    }
}

// The machine stopped at every call of an edit: the disk holds the old
// database beside the backup before it, or the new database beside a
// backup of the old one, never one without the other.
TEST(QxdbBackup, ACrashLeavesTheOldDatabaseWithTheOldBackupOrTheNewWithTheNew) {
    for (const std::vector<std::string>& args : kBackedUpEdits) {
        const std::string what = ::testing::PrintToString(args);
        Host host;
        qxtest::FaultEnv counting;
        ASSERT_EQ(RunBackedUp(counting, host, args).status, 0) << what;
        const std::string after = qxtest::ReadFile(host.db());
        int olds = 0, news = 0;
        for (int n = 1; n <= counting.total_calls(); n++) {
            const std::string label = what + ": crash at call " + std::to_string(n);
            Host fresh;
            qxtest::FaultEnv env;
            env.CrashAt(n);
            RunBackedUp(env, fresh, args);
            env.LoseUnsynced();
            const std::string db = qxtest::ReadFile(fresh.db());
            const std::string bak = qxtest::ReadFile(fresh.db() + ".bak");
            if (db == Before(args)) {
                olds++;
                EXPECT_EQ(bak, kPreviousBackup) << label;
            } else {
                news++;
                EXPECT_EQ(db, after) << label;
                EXPECT_EQ(bak, Before(args)) << label;
            }
        }
        EXPECT_GT(olds, 0) << what;
        EXPECT_GT(news, 0) << what;
    }
}
