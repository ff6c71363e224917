// Runs of the built programs as root over a board directory that another
// user, 65534 here, owns and has prepared as an attacker would: links
// planted to root's files, names with control bytes, page paths that name
// the kit's own files. Each refuses what it must and leaves root's files byte
// for byte. Skipped, with the reason, where the suite does not run as root.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults_util.h"
#include "platform.h"
#include "testutil.h"

using qxtest::Record;
using qxtest::XmitText;

namespace {

namespace fs = std::filesystem;

constexpr unsigned kUser = 65534;
const std::string kCountBanner = "QXCOUNT by Quillandrex\nBeta version 1. Released 5/6/93\n";
const std::string kRanksBanner = "QXRANKS by Quillandrex\nBeta version 1. Released 5/6/93\n";

std::string SomeDatabase(char update) {
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/01/1993", 40, 2, update),
                                 {Record("CHESS.ZIP", 30, "05/01/1993"), Record("GO.ZIP", 10, "04/20/1993")});
}

// What root keeps where the board's user cannot reach it.
std::string Secret() {
    return qxtest::DatabaseBytes(qxtest::Header("01/01/1990", "01/02/1990", 9, 0, 'y'),
                                 {Record("ROOTONLY.KEY", 999, "01/02/1990")});
}

// A scratch directory with the board directory of user 65534 in it and a
// directory of root's, mode 0700, holding root's files.
class AsRoot : public testing::Test {
protected:
    void SetUp() override {
        if (!qxtest::IsRoot())
            GTEST_SKIP() << "skipped: these are runs as root, and the suite does not run as root";
        qxtest::SetMode(dir_.path(), 0755);
        ASSERT_TRUE(qxtest::MakeDir(board_) && qxtest::GiveTo(board_, kUser));
        ASSERT_TRUE(qxtest::MakeDir(root_));
        qxtest::SetMode(root_, 0700);
    }

    // A file of the board's user in the board directory.
    std::string UserFile(const std::string& name, const std::string& bytes) {
        const std::string path = qx::JoinPath(board_, name);
        qxtest::WriteFile(path, bytes);
        EXPECT_TRUE(qxtest::GiveTo(path, kUser));
        return path;
    }
    std::string UserDir(const std::string& name) {
        const std::string path = qx::JoinPath(board_, name);
        EXPECT_TRUE(qxtest::MakeDir(path) && qxtest::GiveTo(path, kUser));
        return path;
    }
    // A link the board's user plants in the board directory.
    std::string Plant(const std::string& name, const std::string& target) {
        const std::string link = qx::JoinPath(board_, name);
        fs::create_symlink(target, link);
        EXPECT_TRUE(qxtest::GiveTo(link, kUser));
        return link;
    }
    // A file of root's, mode 0600.
    std::string RootFile(const std::string& name, const std::string& bytes) {
        const std::string path = qx::JoinPath(root_, name);
        qxtest::WriteFile(path, bytes);
        qxtest::SetMode(path, 0600);
        return path;
    }

    qxtest::Outcome Run(const char* bin, const std::vector<std::string>& args) {
        qxfault::SpawnOptions opts;
        opts.catch_err = true;
        return qxtest::Run(bin, args, board_.c_str(), opts, 60);
    }

    qxtest::TempDir dir_;
    const std::string board_ = dir_.File("board");
    const std::string root_ = dir_.File("root");
};

}  // namespace

// The board's user links the kit's files to root's: every program refuses
// them with its own message, and root's files stay byte for byte.
TEST_F(AsRoot, PlantedLinksNeverReachRootsFiles) {
    const std::string victim_db = RootFile("victim-db", "root's file\n");
    const std::string victim_page = RootFile("victim-page", "root's other file\n");
    const std::string victim_tots = RootFile("victim-tots", "root's third file\n");
    const std::string secret = RootFile("secret.dbs", Secret());
    UserFile("GT_XMIT.LST", XmitText('0', '0', "C:\\FILES\\CHESS.ZIP") + "\r\n");
    const std::string db = Plant("GT_DWNLD.DBS", victim_db);
    const std::string bull = Plant("BULL.TXT", victim_page);
    const std::string tots = Plant("GT_DWNLD.TOT", victim_tots);
    const std::string n1 = UserDir("n1");
    const std::string n2 = UserDir("n2");
    fs::create_symlink(secret, qx::JoinPath(n1, "GT_DWNLD.DBS"));
    ASSERT_TRUE(qxtest::GiveTo(qx::JoinPath(n1, "GT_DWNLD.DBS"), kUser));
    const std::string n2db = qx::JoinPath(n2, "GT_DWNLD.DBS");
    qxtest::WriteFile(n2db, SomeDatabase('y'));
    ASSERT_TRUE(qxtest::GiveTo(n2db, kUser));
    UserFile("GT_DWNLD.LST", n1 + "\n" + n2 + "\n");

    qxtest::Outcome run = Run(QXCOUNT_BIN, {});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.ends_with("Cannot create " + db + ".\n")) << run.out;

    run = Run(QXRANKS_BIN, {bull});
    EXPECT_EQ(run.out, kRanksBanner + "Cannot open " + db + ".\n");
    EXPECT_EQ(run.status, 2);
    run = Run(QXRANKS_BIN, {bull, "a:" + n2});
    EXPECT_EQ(run.out, kRanksBanner + "Cannot create bulletin file.\n\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(qxtest::ReadFile(n2db), SomeDatabase('y'));

    run = Run(QXMERGE_BIN, {});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.ends_with("Cannot create " + tots + ".\n")) << run.out;
    // Without the planted totals the node linked to root's file is passed
    // over, and its records reach neither the totals nor the page.
    ASSERT_TRUE(qxtest::RemoveFile(tots));
    run = Run(QXMERGE_BIN, {});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Cannot open " + qx::JoinPath(n1, "GT_DWNLD.DBS") + ".\n"), std::string::npos) << run.out;
    EXPECT_EQ(qxtest::ReadFile(tots), SomeDatabase('y'));

    const std::string untrusted = "symbolic link not owned by root or by the owner of its target\n";
    run = Run(QXDB_BIN, {"set", "CHESS.ZIP", "5"});
    EXPECT_EQ(run.err, "qxdb: " + db + ": " + untrusted);
    EXPECT_EQ(run.status, 2);
    run = Run(QXDB_BIN, {"--node", n1, "list"});
    EXPECT_EQ(run.err, "qxdb: " + qx::JoinPath(n1, "GT_DWNLD.DBS") + ": " + untrusted);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 2);
    run = Run(QXDB_BIN, {"--node", n2, "top", "--output", bull});
    EXPECT_EQ(run.err, "qxdb: " + bull + ": " + untrusted);
    EXPECT_EQ(run.status, 2);

    EXPECT_EQ(qxtest::ReadFile(victim_db), "root's file\n");
    EXPECT_EQ(qxtest::ReadFile(victim_page), "root's other file\n");
    EXPECT_EQ(qxtest::ReadFile(victim_tots), "root's third file\n");
    EXPECT_EQ(qxtest::ReadFile(secret), Secret());
    EXPECT_EQ(qxtest::ListDir(root_), (std::vector<std::string>{"secret.dbs", "victim-db", "victim-page", "victim-tots"}));
}

// qxdb count as root over the board's logs: a log, a log found in a
// directory and the positions file that the board's user links to root's
// files are refused, and nothing of root's is read, counted or written; a
// link to the user's own log is followed.
TEST_F(AsRoot, CountFollowsNoLinkToRootsFilesFromLogsOrPositions) {
    const std::string secret_log = RootFile("secret.log", "Jan 04 2027 01:05 Downloaded: ROOTONLY.KEY\n");
    const std::string victim = RootFile("victim", "root's file\n");
    const std::string db = UserFile("GT_DWNLD.DBS", SomeDatabase('n'));
    const std::string untrusted = "symbolic link not owned by root or by the owner of its target\n";
    const std::string logs = UserDir("logs");
    UserFile("logs/node1.log", "Jan 04 2027 01:05 Downloaded: CHESS.ZIP\n");
    const std::string link = Plant("node2.log", secret_log);
    fs::create_symlink(secret_log, qx::JoinPath(logs, "node3.log"));
    ASSERT_TRUE(qxtest::GiveTo(qx::JoinPath(logs, "node3.log"), kUser));

    qxtest::Outcome run = Run(QXDB_BIN, {"count", "--from", "mystic", link});
    EXPECT_EQ(run.err, "qxdb: " + link + ": " + untrusted);
    EXPECT_EQ(run.status, 2);
    run = Run(QXDB_BIN, {"count", "--from", "mystic", logs});
    EXPECT_EQ(run.err, "qxdb: " + qx::JoinPath(logs, "node3.log") + ": " + untrusted);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(qxtest::ReadFile(db), SomeDatabase('n'));

    const std::string pos = Plant("GT_DWNLD.DBS.pos", victim);
    run = Run(QXDB_BIN, {"count", "--from", "mystic", qx::JoinPath(logs, "node1.log")});
    EXPECT_EQ(run.err, "qxdb: " + pos + ": " + untrusted);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(qxtest::ReadFile(db), SomeDatabase('n'));

    // The user's own link to the user's own log.
    ASSERT_TRUE(qxtest::RemoveFile(pos));
    ASSERT_TRUE(qxtest::RemoveFile(qx::JoinPath(logs, "node3.log")));
    Plant("mine.log", qx::JoinPath(logs, "node1.log"));
    run = Run(QXDB_BIN, {"count", "--from", "mystic", qx::JoinPath(board_, "mine.log")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("1 download counted"), std::string::npos) << run.out;

    EXPECT_EQ(qxtest::ReadFile(secret_log), "Jan 04 2027 01:05 Downloaded: ROOTONLY.KEY\n");
    EXPECT_EQ(qxtest::ReadFile(victim), "root's file\n");
    EXPECT_EQ(qxtest::ReadFile(db).find("ROOTONLY"), std::string::npos);
}

// The same links planted by root itself, or pointing at the user's own
// files, are followed as before.
TEST_F(AsRoot, LinksOfRootOrOfTheTargetsOwnerAreFollowed) {
    UserFile("GT_XMIT.LST", XmitText('0', '0', "C:\\FILES\\CHESS.ZIP") + "\r\n");
    const std::string real = UserFile("REAL.DBS", SomeDatabase('n'));
    Plant("GT_DWNLD.DBS", real);
    qxtest::Outcome run = Run(QXCOUNT_BIN, {});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fs::is_symlink(qx::JoinPath(board_, "GT_DWNLD.DBS")));
    EXPECT_EQ(qxtest::ReadFile(real).size(), SomeDatabase('n').size());
    EXPECT_EQ(qxtest::ReadFile(real)[28], 'y');

    const std::string page = RootFile("page", "old page\r\n");
    fs::create_symlink(page, qx::JoinPath(board_, "BULL.TXT"));  // root's own link
    run = Run(QXRANKS_BIN, {qx::JoinPath(board_, "BULL.TXT")});
    EXPECT_EQ(run.out, kRanksBanner);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(qxtest::ReadFile(page).find("CHESS.ZIP"), std::string::npos);
}

namespace {

// A node database of one record of name.
std::string NodeDatabase(const char* name) {
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/01/1993", 5, 0, 'y'),
                                 {Record(name, 5, "05/01/1993")});
}

unsigned ModeOf(const std::string& path) {
    return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask);
}

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        n++;
    return n;
}

}  // namespace

// The board's user lists directories for root's qxmerge to read: it reads
// for the list's owner and passes over, as a node that cannot be opened, each
// node that user could not read (its directory, one above it, or its file),
// unless the list and its directory are root's alone. The totals are no more
// open than the most private node they hold.
TEST_F(AsRoot, QxmergeReadsOnlyWhatTheListsOwnerCouldRead) {
    // Each node's database holds one record, of the node's name.
    struct Node {
        const char* record;
        std::string dir;
    };
    std::vector<Node> nodes;
    auto node = [&](const char* record, const std::string& dir, unsigned dir_mode, unsigned db_mode, unsigned uid,
                    unsigned gid) {
        ASSERT_TRUE(qxtest::MakeDir(dir) && qxtest::GiveTo(dir, uid, gid));
        const std::string db = qx::JoinPath(dir, "GT_DWNLD.DBS");
        qxtest::WriteFile(db, NodeDatabase(record));
        ASSERT_TRUE(qxtest::GiveTo(db, uid, gid));
        qxtest::SetMode(db, db_mode);
        qxtest::SetMode(dir, dir_mode);
        nodes.push_back({record, dir});
    };
    const std::string pub = dir_.File("pub");
    ASSERT_TRUE(qxtest::MakeDir(pub));
    qxtest::SetMode(pub, 0755);
    node("OPEN.ZIP", pub + "/open", 0755, 0644, 0, 0);
    node("GROUP.ZIP", pub + "/group", 0750, 0640, 0, kUser);
    node("MINE.ZIP", board_ + "/mine", 0700, 0600, kUser, kUser);
    node("PRIVATE.KEY", pub + "/private", 0755, 0600, 0, 0);
    node("SHUT.KEY", pub + "/shut", 0700, 0644, 0, 0);
    node("DEEP.KEY", root_ + "/deep", 0755, 0644, 0, 0);  // root_ is 0700
    // Root's own link in the user's directory, to a directory only root may
    // enter: the link is followed, the directory not entered.
    fs::create_symlink(pub + "/shut", board_ + "/linked");
    nodes.push_back({"SHUT.KEY", board_ + "/linked"});
    std::string listed;
    for (const Node& n : nodes)
        listed += n.dir + "\n";

    const std::string roots = dir_.File("roots");       // root's, 0755
    const std::string shared = dir_.File("shared");     // root's, that everybody may write
    ASSERT_TRUE(qxtest::MakeDir(roots) && qxtest::MakeDir(shared));
    qxtest::SetMode(roots, 0755);
    qxtest::SetMode(shared, 01777);
    const std::vector<std::string> users = {"OPEN.ZIP", "GROUP.ZIP", "MINE.ZIP"};
    const std::vector<std::string> everybodys = {"OPEN.ZIP"};
    const std::vector<std::string> all = {"OPEN.ZIP", "GROUP.ZIP", "MINE.ZIP", "PRIVATE.KEY", "SHUT.KEY", "DEEP.KEY"};
    const struct {
        const char* what;
        std::string host;
        unsigned uid, gid, mode;  // the list's
        std::vector<std::string> merged;
        unsigned tots_mode;
    } cases[] = {
        {"the user's list in the user's directory", board_, kUser, kUser, 0644, users, 0600},
        {"root's list in the user's directory", board_, 0, 0, 0644, users, 0600},
        {"the user's list in root's directory", roots, kUser, kUser, 0644, users, 0600},
        {"root's list in root's directory", roots, 0, 0, 0644, all, 0600},
        {"root's list that the user's group may write", roots, 0, kUser, 0664, everybodys, 0644},
        {"root's list in a directory everybody may write", shared, 0, 0, 0644, everybodys, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string list = qx::JoinPath(c.host, "GT_DWNLD.LST");
        const std::string tots = qx::JoinPath(c.host, "GT_DWNLD.TOT");
        qxtest::WriteFile(list, listed);
        ASSERT_TRUE(qxtest::GiveTo(list, c.uid, c.gid));
        qxtest::SetMode(list, c.mode);
        qxtest::WriteFile(tots, "");
        qxtest::SetMode(tots, 0666);

        qxfault::SpawnOptions opts;
        opts.catch_err = true;
        const qxtest::Outcome run = qxtest::Run(QXMERGE_BIN, {}, c.host.c_str(), opts, 60);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(run.err, "");
        const std::string totals = qxtest::ReadFile(tots);
        std::size_t merged = 0;
        for (const Node& n : nodes) {
            const bool read = std::find(c.merged.begin(), c.merged.end(), n.record) != c.merged.end();
            const std::string refused = "Cannot open " + qx::JoinPath(n.dir, "GT_DWNLD.DBS") + ".\n";
            EXPECT_EQ(run.out.find(refused) == std::string::npos, read) << n.dir << "\n" << run.out;
            merged += read;
        }
        for (const std::string& record : all) {
            const bool read = std::find(c.merged.begin(), c.merged.end(), record) != c.merged.end();
            EXPECT_EQ(totals.find(record) != std::string::npos, read) << record;
        }
        EXPECT_EQ(Count(run.out, "Update.\n"), merged) << run.out;
        EXPECT_EQ(ModeOf(tots), c.tots_mode);
        ASSERT_TRUE(qxtest::RemoveFile(list) && qxtest::RemoveFile(tots));
    }
}

// The board's user fills the node list with 200,000 lines of long relative
// paths: every page writer run as root refuses the page with its message,
// having read no more of the list than the guard's bound, and leaves the page
// and the database as they were. The list of a real board still guards the
// page, and lets a page of its own through.
TEST_F(AsRoot, AHugeNodeListRefusesThePageAndARealOneStillGuardsIt) {
    const std::string db = UserFile("GT_DWNLD.DBS", SomeDatabase('y'));
    const std::string n1 = UserDir("n1");
    const std::string n1db = qx::JoinPath(n1, "GT_DWNLD.DBS");
    qxtest::WriteFile(n1db, SomeDatabase('n'));
    ASSERT_TRUE(qxtest::GiveTo(n1db, kUser));
    ASSERT_EQ(Run(QXDB_BIN, {"snapshot"}).status, 0);  // for the report
    const std::string list = qx::JoinPath(board_, "GT_DWNLD.LST");
    const std::string page = qx::JoinPath(board_, "BULL.TXT");
    std::string huge;
    std::string deep = "n1";  // each step there to be walked, as root one name at a time
    for (int i = 0; i < 24; i++)
        deep += "/../n1";
    for (int i = 0; i < 200000; i++)
        huge += deep + "/node" + std::to_string(i) + "\r\n";

    const std::string long_list = "not written: the node list " + list + " is longer than 65536 bytes\n";
    const struct {
        const char* what;
        std::string list;
        bool page_is_node;     // a second name of n1's database, else a page of its own
        const char* qxdb_says;  // after "qxdb: PAGE: "; empty: the page is written
    } cases[] = {
        {"a huge list, a page of its own", huge, false, long_list.c_str()},
        {"a huge list, a second name of a node's database", huge, true, long_list.c_str()},
        {"a real board's list, a second name of a node's database", n1 + "\n", true, "is the kit's file "},
        {"a real board's list, a page of its own", n1 + "\n", false, ""},
    };
    const std::vector<std::vector<std::string>> writers = {
        {"top", "--format", "cp437", "--output", page},
        {"top", "--format", "cp437", "--output", page, "--publish"},
        {"report", "--output", page},
        {},  // qxranks
    };
    for (const auto& c : cases) {
        UserFile("GT_DWNLD.LST", c.list);
        for (const std::vector<std::string>& args : writers) {
            SCOPED_TRACE(std::string(c.what) + ": " + (args.empty() ? "qxranks" : args[0] + " " + args.back()));
            qxtest::WriteFile(db, SomeDatabase('y'));
            qxtest::RemoveFile(page);
            if (c.page_is_node)
                fs::create_hard_link(n1db, page);
            else
                UserFile("BULL.TXT", "yesterday's page\r\n");
            const std::string old_page = qxtest::ReadFile(page);
            const bool written = *c.qxdb_says == '\0';
            // From the board directory, where the list's relative paths lead.
            qxfault::SpawnOptions opts;
            opts.catch_err = true;
            opts.cwd = board_;
            const qxtest::Outcome run = args.empty() ? qxtest::Run(QXRANKS_BIN, {page}, board_.c_str(), opts, 60)
                                                     : qxtest::Run(QXDB_BIN, args, board_.c_str(), opts, 60);
            if (written) {
                EXPECT_EQ(run.status, 0) << run.out << run.err;
                EXPECT_NE(qxtest::ReadFile(page), old_page);
                continue;
            }
            EXPECT_EQ(run.status, 2);
            if (args.empty()) {
                EXPECT_EQ(run.out, kRanksBanner + "Cannot create bulletin file.\n\n");
            } else {
                const std::string file = c.page_is_node && !c.list.starts_with(deep) ? n1db + "\n" : "";
                EXPECT_EQ(run.err, "qxdb: " + page + ": " + c.qxdb_says + file);
            }
            EXPECT_EQ(qxtest::ReadFile(page), old_page);
            EXPECT_EQ(qxtest::ReadFile(db), SomeDatabase('y'));
            EXPECT_EQ(qxtest::ReadFile(n1db), SomeDatabase('n'));
        }
    }
    EXPECT_EQ(qxtest::ListDir(board_),
              (std::vector<std::string>{"BULL.TXT", "GT_DWNLD.DBS", "GT_DWNLD.LST", "history", "n1"}));
}
