// The replacement's promise, down to the branches a single failing call
// cannot reach: a commit is durable when the new file is in place and lasts
// a crash; otherwise the old file is back whenever it can be, and when it
// cannot, the commit says that the new file is in place without that
// promise. A copy kept beside the target takes its place with the new file
// and no sooner.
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
    ASSERT_EQ(r.Commit("new").state, Committed::State::Durable);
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
    const Committed done = r.Commit("new");
    EXPECT_EQ(done.state, Committed::State::Old);
    EXPECT_EQ(done.why.reason(), qxtest::FaultEnv::kInjected);
    EXPECT_EQ(qxtest::ReadFile(t.path), "old");
    EXPECT_EQ(qxtest::ListDir(t.dir.path()), std::vector<std::string>{"GT_DWNLD.DBS"});
}

TEST(Replacement, NoSecondNameAndNoFlushLeavesTheNewFileInPlaceUnflushed) {
    // Without a second name the old file cannot be put back: the new one
    // stays, and the commit says it is in place but not known to last, so
    // that no caller takes it for a commit that changed nothing.
    Held t;
    qxtest::FaultEnv env;
    env.FailAt(Call::Link, 1);
    env.FailAt(Call::SyncDir, 1);
    {
        Replacement r(env);
        ASSERT_TRUE(r.Hold(t.path, false).ok());
        const Committed done = r.Commit("new");
        EXPECT_EQ(done.state, Committed::State::Unflushed);
        EXPECT_TRUE(done.placed());
        EXPECT_EQ(done.why.reason(), qxtest::FaultEnv::kInjected);
    }
    EXPECT_EQ(qxtest::ReadFile(t.path), "new");
    EXPECT_EQ(qxtest::ListDir(t.dir.path()), std::vector<std::string>{"GT_DWNLD.DBS"});

    // A file the hold created is no longer the replacement's to remove once
    // new contents are in its place.
    qxtest::TempDir dir;
    const std::string made = dir.File("GT_DWNLD.TOT");
    qxtest::FaultEnv again;
    again.FailAt(Call::Link, 1);
    again.FailAt(Call::SyncDir, 1);
    {
        Replacement r(again);
        ASSERT_TRUE(r.Hold(made, true).ok());
        ASSERT_TRUE(r.created());
        EXPECT_EQ(r.Commit("new").state, Committed::State::Unflushed);
    }
    EXPECT_EQ(qxtest::ReadFile(made), "new");

    // A target that was not there (a first page, a first snapshot) is not
    // taken away again: there is no old file to put back.
    const std::string page = dir.File("BULL.TXT");
    qxtest::FaultEnv third;
    third.FailAt(Call::SyncDir, 1);
    Replacement r(third);
    ASSERT_TRUE(r.Target(page).ok());
    EXPECT_EQ(r.Commit("page").state, Committed::State::Unflushed);
    EXPECT_EQ(qxtest::ReadFile(page), "page");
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
        ASSERT_EQ(r.Commit("new").state, Committed::State::Durable);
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
    ASSERT_TRUE(r.Commit("new").placed());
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

namespace {

// A held target holding "old" beside its copy's path, which holds "older"
// unless there is none yet.
struct WithCopy {
    qxtest::TempDir dir;
    std::string path = dir.File("GT_DWNLD.DBS");
    std::string copy = dir.File("GT_DWNLD.DBS.bak");
    explicit WithCopy(bool older) {
        qxtest::WriteFile(path, "old");
        if (older)
            qxtest::WriteFile(copy, "older");
    }
};

// The second file of a commit: a copy of the file held (KeepCopy, a backup),
// or data of the caller's (KeepData, the positions of the logs counted).
struct Second {
    const char* what;
    bool data;
    // What the second file's path holds once it is in place.
    const char* kept() const { return data ? "positions" : "old"; }
    Status Keep(Replacement& r, const std::string& path) const {
        return data ? r.KeepData(path, "positions") : r.KeepCopy(path);
    }
};
const Second kSeconds[] = {{"a copy", false}, {"data", true}};

}  // namespace

// The copy a commit keeps (a backup) takes its path's place with the new
// file, and only with it: whatever fails, the copy's path holds either what
// it held, beside the old file, or the copy, beside the new one. Where
// neither old file can be put back, both new ones stay, unflushed.
TEST(Replacement, AKeptCopyTakesItsPlaceWithTheNewFileAlone) {
    struct Case {
        const char* what;
        bool older;  // the copy's path holds a file before
        std::vector<std::pair<Call, int>> fail;
        Committed::State state;
        bool copied;       // the copy is at its path afterwards
        bool copy_failed;  // the commit tells why the copy is not
    };
    using S = Committed::State;
    const Case cases[] = {
        {"nothing fails", true, {}, S::Durable, true, false},
        {"nothing fails, no copy before", false, {}, S::Durable, true, false},
        {"the directory is not flushed", true, {{Call::SyncDir, 1}}, S::Old, false, false},
        {"the directory is not flushed, no copy before", false, {{Call::SyncDir, 1}}, S::Old, false, false},
        {"no second names, no flush", true, {{Call::Link, 1}, {Call::Link, 2}, {Call::SyncDir, 1}}, S::Unflushed, true,
         false},
        {"no second name of the old copy, no flush", true, {{Call::Link, 2}, {Call::SyncDir, 1}}, S::Unflushed, true,
         false},
        {"no second name of the target, no flush", false, {{Call::Link, 1}, {Call::SyncDir, 1}}, S::Unflushed, true,
         false},
        {"the copy's rename fails", true, {{Call::Rename, 2}}, S::Old, false, true},
        {"the copy's rename fails, no second name of the target", true, {{Call::Link, 1}, {Call::Rename, 2}},
         S::Durable, false, true},
    };
    for (const Second& second : kSeconds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + second.what);
            WithCopy t(c.older);
            qxtest::FaultEnv env;
            for (const auto& [kind, n] : c.fail)
                env.FailAt(kind, n);
            Committed done;
            {
                Replacement r(env);
                ASSERT_TRUE(r.Hold(t.path, false).ok());
                ASSERT_TRUE(second.Keep(r, t.copy).ok());
                done = r.Commit("new");
            }
            EXPECT_EQ(done.state, c.state);
            EXPECT_EQ(done.why.ok(), c.state == S::Durable) << done.why.reason();
            EXPECT_EQ(done.copy.ok(), !c.copy_failed) << done.copy.reason();
            EXPECT_EQ(qxtest::ReadFile(t.path), done.placed() ? "new" : "old");
            if (c.copied) {
                EXPECT_EQ(qxtest::ReadFile(t.copy), second.kept());
            } else if (c.older) {
                EXPECT_EQ(qxtest::ReadFile(t.copy), "older");
            }
            std::vector<std::string> names = {"GT_DWNLD.DBS"};
            if (c.copied || c.older)
                names.push_back("GT_DWNLD.DBS.bak");
            EXPECT_EQ(qxtest::ListDir(t.dir.path()), names) << "nothing else is left";
        }
    }
}

// The machine stopped at every call of a commit with a copy: the disk holds
// the old file beside what the copy's path held, or the new file beside the
// copy, never one without the other.
TEST(Replacement, ACrashLeavesTheOldFileWithTheOldCopyOrTheNewWithTheNew) {
    for (const Second& second : kSeconds) {
        for (bool older : {true, false}) {
            int calls = 0;
            {
                WithCopy t(older);
                qxtest::FaultEnv counting;
                Replacement r(counting);
                ASSERT_TRUE(r.Hold(t.path, false).ok());
                ASSERT_TRUE(second.Keep(r, t.copy).ok());
                ASSERT_TRUE(r.Commit("new").placed());
                calls = counting.total_calls();
            }
            int olds = 0, news = 0;
            for (int n = 1; n <= calls; n++) {
                SCOPED_TRACE("crash at call " + std::to_string(n) + (older ? "" : ", no copy before") + ", " +
                             second.what);
                WithCopy t(older);
                qxtest::FaultEnv env;
                env.CrashAt(n);
                {
                    Replacement r(env);
                    if (r.Hold(t.path, false).ok() && second.Keep(r, t.copy).ok())
                        (void)r.Commit("new");
                }
                env.LoseUnsynced();
                const std::string now = qxtest::ReadFile(t.path);
                if (now == "old") {
                    olds++;
                    if (older)
                        EXPECT_EQ(qxtest::ReadFile(t.copy), "older");
                    else
                        EXPECT_FALSE(qxtest::FileExists(t.copy));
                } else {
                    news++;
                    EXPECT_EQ(now, "new");
                    EXPECT_EQ(qxtest::ReadFile(t.copy), second.kept());
                }
            }
            EXPECT_GT(olds, 0);
            EXPECT_GT(news, 0);
        }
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
    ASSERT_EQ(r.Commit("new").state, Committed::State::Durable);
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
