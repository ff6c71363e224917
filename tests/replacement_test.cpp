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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WithCopy t(c.older);
        qxtest::FaultEnv env;
        for (const auto& [kind, n] : c.fail)
            env.FailAt(kind, n);
        Committed done;
        {
            Replacement r(env);
            ASSERT_TRUE(r.Hold(t.path, false).ok());
            ASSERT_TRUE(r.KeepCopy(t.copy).ok());
            done = r.Commit("new");
        }
        EXPECT_EQ(done.state, c.state);
        EXPECT_EQ(done.why.ok(), c.state == S::Durable) << done.why.reason();
        EXPECT_EQ(done.copy.ok(), !c.copy_failed) << done.copy.reason();
        EXPECT_EQ(qxtest::ReadFile(t.path), done.placed() ? "new" : "old");
        if (c.copied) {
            EXPECT_EQ(qxtest::ReadFile(t.copy), "old");
        } else if (c.older) {
            EXPECT_EQ(qxtest::ReadFile(t.copy), "older");
        }
        std::vector<std::string> names = {"GT_DWNLD.DBS"};
        if (c.copied || c.older)
            names.push_back("GT_DWNLD.DBS.bak");
        EXPECT_EQ(qxtest::ListDir(t.dir.path()), names) << "nothing else is left";
    }
}

// The machine stopped at every call of a commit with a copy: the disk holds
// the old file beside what the copy's path held, or the new file beside the
// copy, never one without the other.
TEST(Replacement, ACrashLeavesTheOldFileWithTheOldCopyOrTheNewWithTheNew) {
    for (bool older : {true, false}) {
        int calls = 0;
        {
            WithCopy t(older);
            qxtest::FaultEnv counting;
            Replacement r(counting);
            ASSERT_TRUE(r.Hold(t.path, false).ok());
            ASSERT_TRUE(r.KeepCopy(t.copy).ok());
            ASSERT_TRUE(r.Commit("new").placed());
            calls = counting.total_calls();
        }
        int olds = 0, news = 0;
        for (int n = 1; n <= calls; n++) {
            SCOPED_TRACE("crash at call " + std::to_string(n) + (older ? "" : ", no copy before"));
            WithCopy t(older);
            qxtest::FaultEnv env;
            env.CrashAt(n);
            {
                Replacement r(env);
                if (r.Hold(t.path, false).ok() && r.KeepCopy(t.copy).ok())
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
                EXPECT_EQ(qxtest::ReadFile(t.copy), "old");
            }
        }
        EXPECT_GT(olds, 0);
        EXPECT_GT(news, 0);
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

namespace {

// A held target holding "old" and, in a folder of its own, a file alongside
// holding "old journal", with the target's old copy "older" beside it.
struct WithAlongside {
    qxtest::TempDir dir;
    std::string path = dir.File("GT_DWNLD.DBS");
    std::string copy = dir.File("GT_DWNLD.DBS.bak");
    std::string folder = dir.File("history");
    std::string other = JoinPath(folder, "GT_DWNLD.DBS.journal");
    WithAlongside() {
        qxtest::WriteFile(path, "old");
        qxtest::WriteFile(copy, "older");
        std::filesystem::create_directory(folder);
        qxtest::WriteFile(other, "old journal");
    }
    // The files of both folders, the staged ones and the record among them.
    std::vector<std::string> Names() const {
        std::vector<std::string> names = qxtest::ListDir(dir.path());
        for (const std::string& name : qxtest::ListDir(folder))
            names.push_back("history/" + name);
        return names;
    }
    // What a reader who takes no lock reads for the file alongside.
    std::string Read() const {
        std::string current;
        EXPECT_TRUE(CommittedPath(DefaultEnv(), path, other, current).ok());
        return current.empty() ? "" : qxtest::FileExists(current) ? qxtest::ReadFile(current) : qxtest::ReadFile(other);
    }
    // The commit: the new target with its copy and the file alongside, or
    // (alone) the file alongside with the target as it is.
    Committed Commit(Env& env, bool alone = false) const {
        Replacement r(env);
        if (!r.Hold(path, false).ok())
            return {};
        if (!alone && !r.KeepCopy(copy).ok())
            return {};
        if (!r.Alongside(other, "new journal").ok())
            return {};
        return alone ? r.CommitAlongside() : r.Commit("new");
    }
};

const std::vector<std::string> kAfterCommit = {"GT_DWNLD.DBS", "GT_DWNLD.DBS.bak", "history",
                                               "history/GT_DWNLD.DBS.journal"};

}  // namespace

// Files alongside go in place with the target, through a record that goes
// once they are all there; alone, they go in place with the target as it is.
TEST(Replacement, FilesAlongsideGoInPlaceWithTheTarget) {
    for (const bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "alone" : "with the target");
        WithAlongside t;
        qxtest::FaultEnv env;
        const Committed done = t.Commit(env, alone);
        EXPECT_EQ(done.state, Committed::State::Durable) << done.why.reason();
        EXPECT_EQ(qxtest::ReadFile(t.path), alone ? "old" : "new");
        EXPECT_EQ(qxtest::ReadFile(t.copy), alone ? "older" : "old");
        EXPECT_EQ(qxtest::ReadFile(t.other), "new journal");
        EXPECT_EQ(t.Names(), kAfterCommit);
        env.LoseUnsynced();
        EXPECT_EQ(qxtest::ReadFile(t.other), "new journal") << "the commit does not last a crash";
        EXPECT_EQ(qxtest::ReadFile(t.path), alone ? "old" : "new");
    }
    // A file alongside that the commit removes.
    WithAlongside t;
    Replacement r(DefaultEnv());
    ASSERT_TRUE(r.Hold(t.path, false).ok());
    ASSERT_TRUE(r.RemoveAlongside(t.other).ok());
    EXPECT_EQ(r.Commit("new").state, Committed::State::Durable);
    EXPECT_FALSE(qxtest::FileExists(t.other));
    EXPECT_EQ(qxtest::ReadFile(t.path), "new");
}

// The machine stopped at every call of a commit with a copy and a file
// alongside in another folder: a reader who takes no lock reads the old
// three or the new three, and so it does once the next run that holds the
// target has finished the commit, which may only turn the old into the
// new, and leaves nothing else. Failed at every call, the same: a commit
// that failed left the old three, one in place the new three, and each
// lasts a crash (once finished), but for a failure whose old files could
// not be flushed after the commit was taken back.
TEST(Replacement, ACrashOrAFailureAnywhereLeavesTheOldFilesOrTheNewOnes) {
    int total = 0;
    int calls[qxtest::kCallKinds] = {};
    {
        WithAlongside t;
        qxtest::FaultEnv counting;
        ASSERT_TRUE(t.Commit(counting).placed());
        total = counting.total_calls();
        for (int k = 0; k < qxtest::kCallKinds; k++)
            calls[k] = counting.calls(static_cast<Call>(k));
    }
    // What the disk tells, as a reader sees it: "old" or "new".
    auto told = [](const WithAlongside& t) -> std::string {
        const std::string target = qxtest::ReadFile(t.path), copy = qxtest::ReadFile(t.copy), other = t.Read();
        if (target == "old" && copy == "older" && other == "old journal")
            return "old";
        if (target == "new" && copy == "old" && other == "new journal")
            return "new";
        return target + "/" + copy + "/" + other;
    };
    // The next run that holds the target finishes what is to be finished;
    // then only a staged file alongside may stay, for its next writer.
    auto settle = [&](const WithAlongside& t, const std::string& seen) {
        {
            Replacement r(DefaultEnv());
            EXPECT_TRUE(r.Hold(t.path, false).ok());
        }
        const std::string now = told(t);
        EXPECT_TRUE(now == seen || now == "new") << "the next hold made " << seen << " into " << now;
        std::vector<std::string> names = t.Names();
        std::erase_if(names, [](const std::string& name) {
            return IsStagedName(BaseName(name), "GT_DWNLD.DBS.journal");
        });
        EXPECT_EQ(names, kAfterCommit);
        return now;
    };
    int olds = 0, news = 0;
    for (int n = 1; n <= total; n++) {
        SCOPED_TRACE("crash at call " + std::to_string(n));
        WithAlongside t;
        qxtest::FaultEnv env;
        env.CrashAt(n);
        (void)t.Commit(env);
        env.LoseUnsynced();
        const std::string seen = told(t);
        EXPECT_TRUE(seen == "old" || seen == "new") << seen;
        (settle(t, seen) == "old" ? olds : news)++;
    }
    EXPECT_GT(olds, 0);
    EXPECT_GT(news, 0);

    for (int k = 0; k < qxtest::kCallKinds; k++) {
        for (int n = 1; n <= calls[k]; n++) {
            const Call kind = static_cast<Call>(k);
            SCOPED_TRACE(std::string("failing ") + qxtest::CallName(kind) + " #" + std::to_string(n));
            WithAlongside t;
            qxtest::FaultEnv env;
            env.FailAt(kind, n);
            const Committed done = t.Commit(env);
            const std::string seen = told(t);
            // A copy that could not take its place yet is told, and takes
            // it with the next hold.
            EXPECT_EQ(seen, !done.copy.ok() ? "new/older/new journal" : done.placed() ? "new" : "old");
            env.LoseUnsynced();
            const std::string lasted = told(t);
            EXPECT_TRUE(lasted == "old" || lasted == "new" || lasted == seen) << lasted;
            const std::string finished = settle(t, done.copy.ok() ? lasted : "new");
            if (done.unsettled.ok()) {
                EXPECT_EQ(finished, done.placed() ? "new" : "old") << "the outcome does not last a crash";
            }
        }
    }
}

// A record that names files no commit of this unit makes ready is no
// record: the hold removes it and moves nothing.
TEST(Replacement, ARecordOfOtherFilesMovesNothing) {
    WithAlongside t;
    qxtest::WriteFile(t.dir.File("elsewhere"), "planted");
    const std::string record = CommitRecordName(t.path);
    qxtest::WriteFile(record, std::string("qxkit commit 1\n") + t.dir.File("elsewhere") + '\0' + t.path + '\0');
    Replacement r(DefaultEnv());
    ASSERT_TRUE(r.Hold(t.path, false).ok());
    EXPECT_EQ(qxtest::ReadFile(t.path), "old");
    EXPECT_FALSE(qxtest::FileExists(record));
    EXPECT_EQ(qxtest::ReadFile(t.dir.File("elsewhere")), "planted");
}

// A crash after the record of a commit was on the disk, and a next hold
// that cannot list the directory: it finishes the commit all the same,
// since a run that wrote the target first would have its file replaced by
// the record's later.
TEST(Replacement, AHoldThatCannotListTheDirectoryStillFinishesACommit) {
    WithAlongside t;
    {
        qxtest::FaultEnv env;
        int calls = 0;
        {
            WithAlongside probe;
            qxtest::FaultEnv counting;
            ASSERT_TRUE(probe.Commit(counting).placed());
            // The first rename after the record: the target's.
            for (const auto& made : counting.log()) {
                calls++;
                if (made.kind == Call::Rename && made.path == probe.path)
                    break;
            }
        }
        env.CrashAt(calls);
        (void)t.Commit(env);
        env.LoseUnsynced();
    }
    ASSERT_TRUE(qxtest::FileExists(CommitRecordName(t.path)));
    ASSERT_EQ(qxtest::ReadFile(t.path), "old");
    qxtest::FaultEnv env;
    env.FailEvery(Call::ListDir);
    Replacement r(env);
    ASSERT_TRUE(r.Hold(t.path, false).ok());
    EXPECT_FALSE(r.cleanup().ok());
    EXPECT_EQ(qxtest::ReadFile(t.path), "new");
    EXPECT_EQ(qxtest::ReadFile(t.other), "new journal");
    EXPECT_FALSE(qxtest::FileExists(CommitRecordName(t.path)));
    // The file held is the new one.
    std::string held;
    ASSERT_TRUE(ReadAll(r.file(), held).ok());
    EXPECT_EQ(held, "new");
}
