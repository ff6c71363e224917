// The rule of a run as root: on the way to a file a symbolic link is
// followed only when root owns it or the owner of what it points to does (of
// the directory a file not yet there would be made in). Each case plants a
// link as user 65534 would, in a directory of that user, and asks the
// system's Env every way the kit reaches a file.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform.h"
#include "testutil.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kUser = 65534;
const std::string kUntrusted = "symbolic link not owned by root or by the owner of its target";

// A board directory that user 65534 owns, and a directory of root's with a
// secret in it, in a scratch directory.
class RootRule : public testing::Test {
protected:
    void SetUp() override {
        if (!qxtest::IsRoot())
            GTEST_SKIP() << "skipped: the rule holds for runs as root, and the tests do not run as root";
        qxtest::SetMode(dir_.path(), 0755);
        ASSERT_TRUE(qxtest::MakeDir(board_) && qxtest::MakeDir(secret_));
        ASSERT_TRUE(qxtest::GiveTo(board_, kUser));
        qxtest::WriteFile(qx::JoinPath(secret_, "file"), "secret");
        qxtest::WriteFile(qx::JoinPath(board_, "own"), "the user's");
        ASSERT_TRUE(qxtest::GiveTo(qx::JoinPath(board_, "own"), kUser));
    }

    // A link in the board directory, owned by owner.
    std::string Plant(const std::string& name, const std::string& target, unsigned owner) {
        const std::string link = qx::JoinPath(board_, name);
        fs::create_symlink(target, link);
        EXPECT_TRUE(qxtest::GiveTo(link, owner));
        return link;
    }

    qxtest::TempDir dir_;
    const std::string board_ = dir_.File("board");
    const std::string secret_ = dir_.File("secret");
};

struct Case {
    const char* what;
    const char* path;     // under the board directory, after the links are planted
    bool followed;        // else refused
};

}  // namespace

TEST_F(RootRule, FollowsALinkOnlyWhenRootOrTheTargetsOwnerOwnsIt) {
    Plant("to-secret", secret_ + "/file", kUser);
    Plant("root-link", secret_ + "/file", 0);
    Plant("to-own", board_ + "/own", kUser);
    Plant("relative", "own", kUser);
    Plant("to-nothing", board_ + "/none", kUser);
    Plant("to-nothing-of-root", secret_ + "/none", kUser);
    Plant("dir-link", secret_, kUser);
    Plant("chain", board_ + "/root-link", kUser);
    Plant("root-chain", board_ + "/to-own", 0);
    const Case cases[] = {
        {"a link of the user's to root's file", "to-secret", false},
        {"root's link to root's file", "root-link", true},
        {"a link of the user's to the user's file", "to-own", true},
        {"a relative link to the user's file", "relative", true},
        {"a link to nothing in the user's directory", "to-nothing", true},
        {"a link to nothing in root's directory", "to-nothing-of-root", false},
        {"a directory link of the user's to root's directory", "dir-link/file", false},
        {"the user's link to root's link to root's file", "chain", false},
        {"root's link to the user's link to the user's file", "root-chain", true},
        {"no link at all", "own", true},
    };
    qx::Env& sys = qx::DefaultEnv();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = qx::JoinPath(board_, c.path);
        qx::Handle handle = qx::kNoHandle;
        qx::FileInfo info;
        std::string target;
        const qx::Status opened = sys.Open(path, qx::OpenMode::ReadAny, handle);
        if (opened.ok())
            (void)sys.Close(handle);
        const qx::Status stat = sys.Stat(path, info);
        const qx::Status resolved = sys.ResolveLinks(path, target);
        std::vector<std::string> names;
        const qx::Status listed = sys.ListDir(path, names);
        if (c.followed) {
            EXPECT_NE(opened.reason(), kUntrusted);
            EXPECT_NE(stat.reason(), kUntrusted);
            EXPECT_TRUE(resolved.ok()) << resolved.reason();
            EXPECT_NE(listed.reason(), kUntrusted);
        } else {
            EXPECT_EQ(opened.reason(), kUntrusted);
            EXPECT_EQ(stat.reason(), kUntrusted);
            EXPECT_EQ(resolved.reason(), kUntrusted);
            EXPECT_EQ(listed.reason(), kUntrusted);
        }
    }
    EXPECT_EQ(qxtest::ReadFile(secret_ + "/file"), "secret");
}

// The names themselves are renamed and removed, never what an untrusted link
// points to; a file is made only where the rule lets the walk go.
TEST_F(RootRule, NamesAreChangedNeverTheFilesOfUntrustedLinks) {
    qx::Env& sys = qx::DefaultEnv();
    const std::string link = Plant("to-secret", secret_ + "/file", kUser);
    Plant("dir-link", secret_, kUser);
    qx::Handle handle = qx::kNoHandle;
    EXPECT_EQ(sys.Open(board_ + "/dir-link/new", qx::OpenMode::CreateNew, handle).reason(), kUntrusted);
    EXPECT_EQ(sys.Open(link, qx::OpenMode::Write, handle).reason(), kUntrusted);
    EXPECT_EQ(sys.Remove(board_ + "/dir-link/file").reason(), kUntrusted);
    EXPECT_EQ(sys.Rename(board_ + "/own", board_ + "/dir-link/file").reason(), kUntrusted);
    EXPECT_TRUE(sys.Rename(link, board_ + "/moved").ok());
    EXPECT_TRUE(sys.Remove(board_ + "/moved").ok());
    EXPECT_EQ(qxtest::ReadFile(secret_ + "/file"), "secret");
    EXPECT_EQ(qxtest::ListDir(secret_), std::vector<std::string>{"file"});
}

// The user swaps their link, again and again, between their own file and
// root's, while root follows it: the path root is given is always the end
// of a link that was checked, never root's file. The long way to the user's
// file keeps each walk busy long enough for many swaps to fall inside it.
TEST_F(RootRule, ALinkSwappedDuringTheWalkNeverLeadsToRootsFile) {
    ASSERT_TRUE(qxtest::MakeDir(board_ + "/x") && qxtest::GiveTo(board_ + "/x", kUser));
    std::string long_way = board_;
    for (int i = 0; i < 400; i++)
        long_way += "/x/..";
    long_way += "/own";
    const std::string link = qx::JoinPath(board_, "link");
    const std::string fresh = qx::JoinPath(board_, "fresh");
    fs::create_symlink(long_way, link);
    ASSERT_TRUE(qxtest::GiveTo(link, kUser));

    std::atomic<bool> done = false;
    std::thread swapper([&] {
        for (bool to_secret = true; !done; to_secret = !to_secret) {
            std::error_code ec;
            fs::create_symlink(to_secret ? secret_ + "/file" : long_way, fresh, ec);
            if (!ec && qxtest::GiveTo(fresh, kUser))
                fs::rename(fresh, link, ec);
        }
    });
    qx::Env& sys = qx::DefaultEnv();
    int refused = 0;
    for (int i = 0; i < 2000; i++) {
        std::string target;
        const qx::Status resolved = sys.ResolveLinks(link, target);
        if (!resolved.ok()) {
            EXPECT_EQ(resolved.reason(), kUntrusted);
            refused++;
            continue;
        }
        ASSERT_EQ(target, long_way) << "after " << i << " runs";
    }
    done = true;
    swapper.join();
    std::printf("%d of 2000 walks met root's file and were refused\n", refused);
    EXPECT_EQ(qxtest::ReadFile(secret_ + "/file"), "secret");
}

// Root reads for the owner of a list of theirs (qxmerge's node list): the
// user swaps a node's name, again and again, between a directory of their
// own and root's own link to a directory only root may enter, while root
// opens the node's file for them. Each directory is checked as it is
// opened, so root reads the user's file or nothing, never root's. The long
// way keeps each walk busy long enough for many swaps to fall inside it.
TEST_F(RootRule, AReadForAUserNeverPassesADirectoryTheyCouldNotEnter) {
    qx::Env& sys = qx::DefaultEnv();
    const std::string list = qx::JoinPath(board_, "GT_DWNLD.LST");
    qxtest::WriteFile(list, "node\n");
    ASSERT_TRUE(qxtest::GiveTo(list, kUser));
    qx::File opened;
    ASSERT_TRUE(qx::OpenFile(sys, list, qx::OpenMode::ReadAny, opened).ok());
    qx::Reader reader;
    ASSERT_TRUE(sys.ReaderOf(list, opened.handle(), reader).ok());
    ASSERT_FALSE(reader.anyone);

    qxtest::SetMode(secret_, 0700);
    qxtest::WriteFile(qx::JoinPath(secret_, "GT_DWNLD.DBS"), "root's");
    qxtest::SetMode(qx::JoinPath(secret_, "GT_DWNLD.DBS"), 0644);
    const std::string node = qx::JoinPath(board_, "node");
    const std::string mine = qx::JoinPath(board_, "mine");
    const std::string link = qx::JoinPath(board_, "link");
    ASSERT_TRUE(qxtest::MakeDir(node) && qxtest::GiveTo(node, kUser));
    qxtest::WriteFile(qx::JoinPath(node, "GT_DWNLD.DBS"), "the user's");
    ASSERT_TRUE(qxtest::GiveTo(qx::JoinPath(node, "GT_DWNLD.DBS"), kUser));
    fs::create_symlink(secret_, link);  // root's own: the link rule follows it
    ASSERT_TRUE(qxtest::MakeDir(board_ + "/x") && qxtest::GiveTo(board_ + "/x", kUser));
    std::string long_way = board_;
    for (int i = 0; i < 200; i++)
        long_way += "/x/..";
    long_way += "/node/GT_DWNLD.DBS";

    // Before the swaps: the user's node is read, root's is not.
    qx::File file;
    EXPECT_TRUE(qx::OpenFileFor(sys, long_way, reader, file).ok());
    EXPECT_FALSE(qx::OpenFileFor(sys, qx::JoinPath(link, "GT_DWNLD.DBS"), reader, file).ok());

    std::atomic<bool> done = false;
    std::thread swapper([&] {
        std::error_code ec;
        while (!done) {
            fs::rename(node, mine, ec);
            fs::rename(link, node, ec);
            fs::rename(node, link, ec);
            fs::rename(mine, node, ec);
        }
    });
    int read = 0;
    std::string wrong;  // what a read that went wrong found
    for (int i = 0; i < 1000 && wrong.empty(); i++) {
        qx::File from;
        std::string bytes;
        if (!qx::OpenFileFor(sys, long_way, reader, from).ok())
            continue;
        if (!qx::ReadAll(from, bytes).ok() || bytes != "the user's")
            wrong = "after " + std::to_string(i) + " reads: '" + bytes + "'";
        read++;
    }
    done = true;
    swapper.join();
    EXPECT_EQ(wrong, "");
    std::printf("%d of 1000 reads found the user's node\n", read);
}
