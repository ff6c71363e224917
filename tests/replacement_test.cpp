// The replacement's promise, down to the branches a single failing call
// cannot reach: a commit is ok only when the new file is in place and lasts
// a crash, and otherwise the old file is back whenever it can be.
#include "replacement.h"

#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "faultenv.h"
#include "testutil.h"

using namespace qx;
using qxtest::Call;

namespace {

// A held target holding "old" in a scratch directory.
struct Held {
    qxtest::TempDir dir;
    std::string path = dir.File("GT_DWNLD.DBS");
    Held() { qxtest::WriteFile(path, "old"); }
};

}  // namespace

TEST(Replacement, CommitPutsTheNewFileInPlaceAndLeavesNothingElse) {
    Held t;
    qxtest::FaultEnv env;
    Replacement r(env);
    ASSERT_TRUE(r.Hold(t.path, false).ok());
    ASSERT_TRUE(r.Commit("new").ok());
    EXPECT_EQ(qxtest::ReadFile(t.path), "new");
    EXPECT_EQ(qxtest::ListDir(t.dir.path()), std::vector<std::string>{"GT_DWNLD.DBS"});
    env.LoseUnsynced();
    EXPECT_EQ(qxtest::ReadFile(t.path), "new") << "the commit does not last a crash";
}

TEST(Replacement, DirectoryThatCannotBeFlushedPutsTheOldFileBack) {
    Held t;
    qxtest::FaultEnv env;
    env.FailAt(Call::SyncDir, 1);
    Replacement r(env);
    ASSERT_TRUE(r.Hold(t.path, false).ok());
    const Status status = r.Commit("new");
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.reason(), qxtest::FaultEnv::kInjected);
    EXPECT_EQ(qxtest::ReadFile(t.path), "old");
    EXPECT_EQ(qxtest::ListDir(t.dir.path()), std::vector<std::string>{"GT_DWNLD.DBS"});
}

TEST(Replacement, NoSecondNameAndNoFlushIsStillAFailure) {
    // Without a second name the old file cannot be put back: the new one
    // stays, and the commit says it is not known to last.
    Held t;
    qxtest::FaultEnv env;
    env.FailAt(Call::Link, 1);
    env.FailAt(Call::SyncDir, 1);
    Replacement r(env);
    ASSERT_TRUE(r.Hold(t.path, false).ok());
    EXPECT_FALSE(r.Commit("new").ok());
    EXPECT_EQ(qxtest::ReadFile(t.path), "new");
    EXPECT_EQ(qxtest::ListDir(t.dir.path()), std::vector<std::string>{"GT_DWNLD.DBS"});
}

// A file prepared ahead, with more room than the contents need, holds just
// the contents once committed; one whose making or room failed is made again
// or written as it is; one never committed goes with the replacement.
TEST(Replacement, PreparedFileHoldsJustTheContentsAndGoesWithoutACommit) {
    struct Case {
        const char* what;
        Call fail;  // the call of Prepare made to fail (Open #2: Hold's is #1)
        int nth;
    };
    for (const Case& c : {Case{"nothing fails", Call::Console, 0}, Case{"the file's open fails", Call::Open, 2},
                          Case{"the room is refused", Call::Reserve, 1}}) {
        SCOPED_TRACE(c.what);
        Held t;
        qxtest::FaultEnv env;
        if (c.nth > 0)
            env.FailAt(c.fail, c.nth);
        {
            Replacement r(env);
            ASSERT_TRUE(r.Hold(t.path, false).ok());
            r.Prepare(1 << 20);
            EXPECT_EQ(env.faulted(), c.nth > 0);
        }
        EXPECT_EQ(qxtest::ListDir(t.dir.path()), std::vector<std::string>{"GT_DWNLD.DBS"});
        EXPECT_EQ(qxtest::ReadFile(t.path), "old");

        qxtest::FaultEnv again;
        if (c.nth > 0)
            again.FailAt(c.fail, c.nth);
        Replacement r(again);
        ASSERT_TRUE(r.Hold(t.path, false).ok());
        r.Prepare(1 << 20);
        ASSERT_TRUE(r.Commit("new").ok());
        EXPECT_EQ(qxtest::ReadFile(t.path), "new");
        EXPECT_EQ(qxtest::ListDir(t.dir.path()), std::vector<std::string>{"GT_DWNLD.DBS"});
        again.LoseUnsynced();
        EXPECT_EQ(qxtest::ReadFile(t.path), "new") << "the commit does not last a crash";
    }
}

// A staged file is its owner's alone from the moment it is made, so that
// nobody can open one made ahead by Prepare and read what is written into it
// later; the new file takes the old one's bits at the commit.
TEST(Replacement, AStagedFileIsPrivateUntilItTakesTheTargetsBits) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "skipped: only POSIX has permission bits for others";
    namespace fs = std::filesystem;
    Held t;
    qxtest::SetMode(t.path, 0644);
    Replacement r(qx::DefaultEnv());
    ASSERT_TRUE(r.Hold(t.path, false).ok());
    r.Prepare(4096);
    std::vector<std::string> names = qxtest::ListDir(t.dir.path());
    ASSERT_EQ(names.size(), 2u);
    const std::string staged = t.dir.File(names[0] == "GT_DWNLD.DBS" ? names[1] : names[0]);
    EXPECT_EQ(fs::status(staged).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(r.Commit("new").ok());
    EXPECT_EQ(fs::status(t.path).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(Replacement, CreatedFileGoesWhenNothingIsCommitted) {
    qxtest::TempDir dir;
    const std::string path = dir.File("GT_DWNLD.TOT");
    {
        Replacement r(DefaultEnv());
        ASSERT_TRUE(r.Hold(path, true).ok());
        EXPECT_TRUE(r.created());
    }
    EXPECT_FALSE(qxtest::FileExists(path));

    // A missing file is refused when creating is not asked for, with its reason.
    Replacement r(DefaultEnv());
    const Status status = r.Hold(path, false);
    EXPECT_TRUE(status.Is(Status::Code::Missing)) << status.reason();
    EXPECT_EQ(status.reason(), qxtest::MissingReason(path));
}

TEST(Replacement, HoldRemovesLeftoversAndTellsADirectoryItCannotList) {
    Held t;
    const std::string staged = t.path + ".qx-AbC123";
    const std::string other = t.path + ".qx-AbC12";  // not six letters: no leftover of ours
    qxtest::WriteFile(staged, "x");
    qxtest::WriteFile(other, "x");
    {
        Replacement r(DefaultEnv());
        ASSERT_TRUE(r.Hold(t.path, false).ok());
        EXPECT_TRUE(r.cleanup().ok());
    }
    EXPECT_FALSE(qxtest::FileExists(staged));
    EXPECT_TRUE(qxtest::FileExists(other));

    // A listing that fails is no empty directory: the hold goes on, and says so.
    qxtest::WriteFile(staged, "x");
    qxtest::FaultEnv env;
    env.FailAt(Call::ListDir, 1);
    Replacement r(env);
    ASSERT_TRUE(r.Hold(t.path, false).ok());
    EXPECT_EQ(r.cleanup().reason(), qxtest::FaultEnv::kInjected);
    EXPECT_TRUE(qxtest::FileExists(staged));
}

TEST(Replacement, HoldFailsOnAPathItCannotLookAt) {
    // A check of the locked file that fails is a failure, never a reason to
    // try again for ever.
    for (Call kind : {Call::ResolveLinks, Call::Lock, Call::Identify, Call::Stat}) {
        Held t;
        qxtest::FaultEnv env;
        env.FailAt(kind, 1);
        Replacement r(env);
        EXPECT_EQ(r.Hold(t.path, false).reason(), qxtest::FaultEnv::kInjected) << qxtest::CallName(kind);
        EXPECT_FALSE(r.file().IsOpen()) << qxtest::CallName(kind);
    }
}

// The bits of a new file, and of a backup, are those of the file held, not of
// whatever its name names by the time they are written: a private database
// whose name was swapped for a file anyone may read gives its copies no
// wider bits.
TEST(Replacement, CopiesTakeTheBitsOfTheFileHeldNotOfItsNameLater) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "skipped: only POSIX has permission bits for others";
    namespace fs = std::filesystem;
    Held t;
    qxtest::SetMode(t.path, 0600);
    Replacement r(DefaultEnv());
    ASSERT_TRUE(r.Hold(t.path, false).ok());
    qxtest::WriteFile(t.dir.File("open"), "anyone's");
    qxtest::SetMode(t.dir.File("open"), 0644);
    fs::rename(t.dir.File("open"), t.path);
    ASSERT_TRUE(r.KeepCopy(t.path + ".bak").ok());
    ASSERT_TRUE(r.Commit("new").ok());
    const fs::perms own = fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(fs::status(t.path + ".bak").permissions(), own);
    EXPECT_EQ(qxtest::ReadFile(t.path + ".bak"), "old");
    EXPECT_EQ(fs::status(t.path).permissions(), own);
}

// The lock of a target that is not locked itself lies in a file of its own
// beside it: a second holder waits for it, no cleanup of leftovers removes
// it while it is held, and it goes with its holder, as it goes when the
// holder was killed and the next one is done.
TEST(Replacement, ALockBesideTheTargetGoesWithItsHolder) {
    qxtest::TempDir dir;
    const std::string page = dir.File("BULL.TXT");
    const std::string lock = LockName(page);
    EXPECT_EQ(lock, page + ".qx-locked");
    EXPECT_TRUE(IsStagedName(BaseName(lock), "BULL.TXT"));
    {
        Replacement first(DefaultEnv());
        ASSERT_TRUE(first.Target(page).ok());
        ASSERT_TRUE(first.LockBeside().ok());
        EXPECT_TRUE(qxtest::FileExists(lock));
        EXPECT_FALSE(qxtest::FileExists(page)) << "the page is never made to be locked";

        Replacement second(DefaultEnv());
        ASSERT_TRUE(second.Target(page).ok());
        EXPECT_TRUE(second.LockBeside(LockWait{0}).Is(Status::Code::Busy));
        Replacement cleaner(DefaultEnv());
        ASSERT_TRUE(cleaner.Target(page).ok());
        EXPECT_TRUE(cleaner.RemoveLeftovers().ok());
        EXPECT_TRUE(qxtest::FileExists(lock)) << "removed under its holder";
    }
    EXPECT_EQ(qxtest::ListDir(dir.path()), std::vector<std::string>{});

    // A killed holder's lock file is taken by the next, which removes it.
    qxtest::WriteFile(lock, "");
    {
        Replacement next(DefaultEnv());
        ASSERT_TRUE(next.Target(page).ok());
        ASSERT_TRUE(next.LockBeside(LockWait{0}).ok());
    }
    EXPECT_EQ(qxtest::ListDir(dir.path()), std::vector<std::string>{});

    // A holder that waited while the lock was removed takes the next one.
    std::optional<Replacement> holder;
    holder.emplace(DefaultEnv());
    ASSERT_TRUE(holder->Target(page).ok());
    ASSERT_TRUE(holder->LockBeside().ok());
    Status waited;
    std::thread waiter([&] {
        Replacement r(DefaultEnv());
        if ((waited = r.Target(page)).ok())
            waited = r.LockBeside();
    });
    qxtest::SleepFor(0.1);
    holder.reset();
    waiter.join();
    EXPECT_TRUE(waited.ok()) << waited.reason();
    EXPECT_EQ(qxtest::ListDir(dir.path()), std::vector<std::string>{});
}
