// Names swapped between a check and a write, as a board's user who can
// write the page's directory swaps them: the page is made a FIFO, then a
// second name of the database is renamed over it, and back, as fast as a
// thread can, while every page writer of the kit writes the page again and
// again, as root and as that user. Whatever the moment of the swap, the
// database never changes: no page ever lands in it.
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "faults_util.h"
#include "platform.h"
#include "testutil.h"

using qxtest::Record;

namespace {

namespace fs = std::filesystem;

constexpr unsigned kUser = 65534;

std::string SomeDatabase() {
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/01/1993", 40, 2, 'y'),
                                 {Record("CHESS.ZIP", 30, "05/01/1993"), Record("GO.ZIP", 10, "04/20/1993")});
}

// The database as it is but for its update flag, which a publisher lowers.
std::string WithoutFlag(std::string bytes) {
    if (bytes.size() > 28)
        bytes.erase(28, 1);
    return bytes;
}

// Raises the flag again in place, so that the file and its second names stay
// one file, and the next publisher has something new to publish.
void RaiseFlag(const std::string& db) {
    std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(28);
    file.put('y');
}

// Swaps page between a FIFO and a second name of db until stopped: each is
// made under a name of its own and renamed over the page, so that the page's
// name always names one of them. Each FIFO has a reader (one that reads
// nothing) while it is the page and for some swaps after, so that a page
// can be written to it.
class Swapper {
public:
    Swapper(const std::string& dir, const std::string& db, const std::string& page, bool give)
        : thread_([=, this] {
              const std::string link = qx::JoinPath(dir, "swap.link");
              const std::string fifo = qx::JoinPath(dir, "swap.fifo");
              std::deque<std::intptr_t> listening;
              while (!stop_) {
                  std::error_code ec;
                  fs::create_hard_link(db, link, ec);
                  if (!ec)
                      fs::rename(link, page, ec);
                  if (qxtest::MakeFifo(fifo)) {
                      if (give)
                          (void)qxtest::GiveTo(fifo, kUser);
                      listening.push_back(qxtest::ListenOnFifo(fifo));
                      fs::rename(fifo, page, ec);
                      if (listening.size() > 64) {
                          qxtest::ReleaseReader(listening.front());
                          listening.pop_front();
                      }
                  }
                  swaps_++;
              }
              for (const std::intptr_t reader : listening)
                  qxtest::ReleaseReader(reader);
          }) {}
    ~Swapper() {
        stop_ = true;
        thread_.join();
    }
    long swaps() const { return swaps_; }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<long> swaps_ = 0;
    std::thread thread_;
};

}  // namespace

TEST(SwapFault, APageSwappedBetweenAFifoAndTheDatabaseNeverReachesTheDatabase) {
    qxtest::TempDir probe;
    if (!qxtest::MakeFifo(probe.File("fifo")))
        GTEST_SKIP() << "no FIFOs on this system";
    std::error_code ec;
    fs::create_hard_link(probe.File("fifo"), probe.File("link"), ec);
    if (ec)
        GTEST_SKIP() << "no second names on this system: " << ec.message();

    // As root, over the directory of user 65534, and as that user (as this
    // one where the suite does not run as root). The programs run from a
    // copy that the user can reach, wherever the build tree lies.
    qxtest::TempDir bins;
    qxtest::SetMode(bins.path(), 0755);
    for (const char* bin : {QXRANKS_BIN, QXDB_BIN})
        fs::copy_file(bin, bins.File(fs::path(bin).filename().string()));
    const std::string ranks = bins.File(fs::path(QXRANKS_BIN).filename().string());
    const std::string qxdb = bins.File(fs::path(QXDB_BIN).filename().string());
    std::string why;
    std::vector<bool> users;
    if (qxtest::IsRoot())
        users.push_back(false);
    if (qxfault::CanRunUnprivileged(why))
        users.push_back(true);
    else
        std::printf("not run unprivileged: %s\n", why.c_str());

    const int runs = std::max(50, static_cast<int>(300 * qxfault::Scale()));
    for (const bool unprivileged : users) {
        qxtest::TempDir scratch;
        qxtest::SetMode(scratch.path(), 0755);
        const std::string dir = scratch.File("board");
        ASSERT_TRUE(qxtest::MakeDir(dir));
        const std::string db = qx::JoinPath(dir, "GT_DWNLD.DBS");
        const std::string page = qx::JoinPath(dir, "BULL.TXT");
        qxtest::WriteFile(db, SomeDatabase());
        qxfault::SpawnOptions opts;
        opts.catch_err = true;
        ASSERT_EQ(qxtest::Run(qxdb, {"snapshot"}, dir.c_str(), opts).status, 0);  // for the report
        if (qxtest::IsRoot()) {
            for (const std::string& path : {dir, db, qx::JoinPath(dir, "history")})
                ASSERT_TRUE(qxtest::GiveTo(path, kUser));
        }
        opts.unprivileged = unprivileged;
        const struct {
            const char* what;
            std::string bin;
            std::vector<std::string> args;
        } writers[] = {
            {"qxranks", ranks, {page}},
            {"top --output", qxdb, {"top", "--format", "cp437", "--output", page}},
            {"top --publish", qxdb, {"top", "--format", "cp437", "--publish", "--output", page}},
            {"report --output", qxdb, {"report", "--output", page}},
        };
        for (const auto& w : writers) {
            SCOPED_TRACE(std::string(w.what) + (unprivileged ? " as the board's user" : " as root"));
            const std::string before = WithoutFlag(qxtest::ReadFile(db));
            int written = 0;
            Swapper swapper(dir, db, page, qxtest::IsRoot());
            for (int i = 0; i < runs; i++) {
                const qxtest::Outcome run = qxtest::Run(w.bin, w.args, dir.c_str(), opts, 30);
                ASSERT_TRUE(run.status == 0 || run.status == 2) << run.status << run.out << run.err;
                written += run.status == 0;
                ASSERT_EQ(WithoutFlag(qxtest::ReadFile(db)), before)
                    << "the page reached the database in run " << i + 1 << " of " << runs << ", exit "
                    << run.status << "\n" << run.out << run.err;
                RaiseFlag(db);
            }
            std::printf("%s%s: %d runs, %d wrote a page, %ld swaps\n", w.what, unprivileged ? " (user)" : "",
                        runs, written, swapper.swaps());
            EXPECT_GT(written, 0) << "no page was written at all";
            EXPECT_GT(swapper.swaps(), runs) << "the page was hardly swapped";
        }
    }
}
