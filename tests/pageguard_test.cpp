// A page's file: opened once, checked as it was opened, written through what
// was checked, whatever its name names meanwhile; and the guard's work on
// the node lists, each node looked at once and every list read no further
// than its bound.
#include "pageguard.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "faultenv.h"
#include "testutil.h"

using namespace qx;
using qxtest::Call;
using qxtest::Record;

namespace {

namespace fs = std::filesystem;

std::string SomeDatabase() {
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/01/1993", 40, 2, 'y'),
                                 {Record("CHESS.ZIP", 30, "05/01/1993")});
}

// Opens, holds and writes path as every page writer does.
Status WritePageFile(Env& env, const std::string& path, std::string_view bytes) {
    PageFile page(env);
    Status status = page.Open(path);
    if (status.ok())
        status = page.Hold();
    if (status.ok())
        status = page.Write(bytes).why;
    return status;
}

// The system, with swap() run once just before the open of path for
// reading: a name swapped between the page's two openings.
class SwapBeforeRead : public EnvWrapper {
public:
    SwapBeforeRead(std::string path, std::function<void()> swap)
        : EnvWrapper(DefaultEnv()), path_(std::move(path)), swap_(std::move(swap)) {}
    Status Open(const std::string& path, OpenMode mode, Handle& handle) override {
        if (path == path_ && mode == OpenMode::Read && swap_) {
            swap_();
            swap_ = nullptr;
        }
        return EnvWrapper::Open(path, mode, handle);
    }

private:
    std::string path_;
    std::function<void()> swap_;
};

// A scratch directory with a database and a second name of it.
struct Board {
    qxtest::TempDir dir;
    std::string db = dir.File("GT_DWNLD.DBS");
    std::string page = dir.File("BULL.TXT");
    Board() { qxtest::WriteFile(db, SomeDatabase()); }
    // Renames a fresh second name of the database over the page, as the
    // board's user would.
    void SwapInTheDatabase() const {
        fs::create_hard_link(db, dir.File("link"));
        fs::rename(dir.File("link"), page);
    }
};

}  // namespace

TEST(PageFile, ReplacesARegularPageAndMakesAMissingOneLeavingNothingBeside) {
    qxtest::TempDir dir;
    const std::string path = dir.File("BULL.TXT");
    ASSERT_TRUE(WritePageFile(DefaultEnv(), path, "first\r\n").ok());
    EXPECT_EQ(qxtest::ReadFile(path), "first\r\n");
    qxtest::WriteFile(path, std::string(5000, 'x'));
    ASSERT_TRUE(WritePageFile(DefaultEnv(), path, "page\r\n").ok());
    EXPECT_EQ(qxtest::ReadFile(path), "page\r\n");
    EXPECT_EQ(qxtest::ListDir(dir.path()), std::vector<std::string>{"BULL.TXT"});
    EXPECT_FALSE(WritePageFile(DefaultEnv(), dir.path(), "page\r\n").ok());
    EXPECT_TRUE(WritePageFile(DefaultEnv(), dir.File("none/BULL.TXT"), "page\r\n").Is(Status::Code::Missing));
    EXPECT_EQ(qxtest::ListDir(dir.path()), std::vector<std::string>{"BULL.TXT"});
}

// What the guard reads of a regular page is read from the file that was
// opened for writing: a name swapped between the two openings is refused,
// and the database it names now is left as it is.
TEST(PageFile, APageSwappedBetweenItsOpeningsIsRefused) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "skipped: this system refuses to rename a name over a file held open, so the swap cannot be made";
    Board b;
    qxtest::WriteFile(b.page, "yesterday's page\r\n");
    SwapBeforeRead env(b.page, [&] { b.SwapInTheDatabase(); });
    PageFile page(env);
    const Status status = page.Open(b.page);
    EXPECT_EQ(status.reason(), "changed while it was opened");
    EXPECT_FALSE(page.exists());
    EXPECT_EQ(qxtest::ReadFile(b.db), SomeDatabase());
}

// A regular page checked and then swapped for a second name of the
// database: the new page takes the name, with the checked page's bits, and
// the database keeps its bytes under its own name.
TEST(PageFile, ARegularPageIsReplacedByNameAndKeepsTheCheckedPagesBits) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "skipped: this system refuses to rename a name over a file held open, so the swap cannot be made";
    Board b;
    qxtest::WriteFile(b.page, "yesterday's page\r\n");
    qxtest::SetMode(b.page, 0640);
    qxtest::SetMode(b.db, 0604);
    const fs::perms checked = fs::status(b.page).permissions();
    PageFile page(DefaultEnv());
    ASSERT_TRUE(page.Open(b.page).ok());
    ASSERT_TRUE(page.exists() && page.info().regular);
    EXPECT_EQ(page.head(), "yesterday's page\r\n");
    ASSERT_TRUE(page.Hold().ok());
    b.SwapInTheDatabase();
    ASSERT_TRUE(page.Write("today's page\r\n").placed());
    EXPECT_EQ(qxtest::ReadFile(b.page), "today's page\r\n");
    EXPECT_EQ(qxtest::ReadFile(b.db), SomeDatabase());
    if (qxtest::IsPosix()) {
        EXPECT_EQ(fs::status(b.page).permissions(), checked);
    }
}

// A FIFO checked and then swapped for a second name of the database: the
// page goes to the FIFO's reader through the descriptor that was checked.
TEST(PageFile, AFifoIsWrittenThroughTheDescriptorChecked) {
    Board b;
    if (!qxtest::MakeFifo(b.page))
        GTEST_SKIP() << "no FIFOs on this system";
    std::string heard;
    std::thread listener([&] { heard = qxtest::ReadFile(b.page); });
    PageFile page(DefaultEnv());
    Status status;
    for (int tries = 0; tries < 200; tries++) {  // until the listener is there
        if ((status = page.Open(b.page)).ok())
            break;
        qxtest::SleepFor(0.01);
    }
    ASSERT_TRUE(status.ok()) << status.reason();
    ASSERT_TRUE(page.exists() && !page.info().regular);
    ASSERT_TRUE(page.Hold().ok());
    b.SwapInTheDatabase();
    ASSERT_TRUE(page.Write("the page\r\n").placed());
    listener.join();
    EXPECT_EQ(heard, "the page\r\n");
    EXPECT_EQ(qxtest::ReadFile(b.db), SomeDatabase());
    EXPECT_EQ(qxtest::ListDir(b.dir.path()), (std::vector<std::string>{"BULL.TXT", "GT_DWNLD.DBS"}));
}

// The guard's work on the node lists is bounded whatever they hold: each
// file they name is looked at once however often it is named, and a list
// past kMaxGuardedList bytes is never read further and refuses every page,
// one there or not.
TEST(GuardPage, LooksAtEachNodeOnceAndRefusesEveryPageBesideAListPastItsBound) {
    Board b;
    const std::string node = b.dir.File("n1");
    ASSERT_TRUE(qxtest::MakeDir(node));
    const std::string nodedb = JoinPath(node, "GT_DWNLD.DBS");
    qxtest::WriteFile(nodedb, SomeDatabase());
    const std::string list = b.dir.File("GT_DWNLD.LST");
    const std::string line = node + "\r\n";
    // Lines of the node repeated to n bytes, the last one cut to fit.
    auto lines = [&](std::uint64_t n) {
        std::string text;
        while (text.size() < n)
            text += line;
        text.resize(n);
        return text;
    };
    const struct {
        const char* what;
        std::string list;
        bool page_is_node;  // else the page is a file of its own, or none
        bool page_there;
        PageGuard::Verdict verdict;
    } cases[] = {
        {"the node once, page free", line, false, true, PageGuard::Verdict::Free},
        {"the node once, page its database", line, true, true, PageGuard::Verdict::KitFile},
        {"the node to the bound", lines(kMaxGuardedList), true, true, PageGuard::Verdict::KitFile},
        {"a byte past the bound", lines(kMaxGuardedList + 1), false, true, PageGuard::Verdict::LongList},
        {"a megabyte, page its database", lines(1 << 20), true, true, PageGuard::Verdict::LongList},
        {"a megabyte, no page", lines(1 << 20), false, false, PageGuard::Verdict::LongList},
        {"no page, a list within the bound", line, false, false, PageGuard::Verdict::Free},
    };
    FileInfo db;
    ASSERT_TRUE(DefaultEnv().Stat(b.db, db).ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qxtest::WriteFile(list, c.list);
        qxtest::RemoveFile(b.page);
        if (c.page_is_node)
            fs::create_hard_link(nodedb, b.page);
        else if (c.page_there)
            qxtest::WriteFile(b.page, "a page\r\n");
        qxtest::FaultEnv env;
        PageFile page(env);
        ASSERT_TRUE(page.Open(b.page).ok());
        const PageGuard guard = GuardPage(env, page, b.db, db.id, b.dir.path().c_str());
        EXPECT_EQ(guard.verdict, c.verdict);
        if (c.verdict == PageGuard::Verdict::KitFile) {
            EXPECT_EQ(guard.file, nodedb);
        }
        if (c.verdict == PageGuard::Verdict::LongList) {
            EXPECT_EQ(guard.file, list);
        }

        // GTPATH and the database's directory are one: the list is read
        // once, no further than a buffer past its bound, and the node is
        // looked at once at most.
        int stats = 0;
        for (const qxtest::FaultEnv::Made& call : env.log())
            stats += call.kind == Call::Stat && call.path == nodedb;
        EXPECT_LE(stats, 1);
        EXPECT_LE(env.calls(Call::Read), 8);
    }
}
