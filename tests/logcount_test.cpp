// qxdb count, run in-process on scratch directories: each board's log
// counted into a database whose records, dates and totals are checked; the
// positions that make a second count read only what was added; and the
// names that come out other than the logs gave them.
#include "logcount.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "dbformat.h"
#include "dbrun.h"
#include "faultenv.h"
#include "testutil.h"

using qxtest::Record;

namespace {

namespace fs = std::filesystem;

const qx::CivilDate kToday{2027, 1, 6};

struct Result {
    int status;
    std::string out, err;
};

// A scratch directory with the database GT_DWNLD.DBS and the logs.
struct Board {
    qxtest::TempDir dir;
    std::string db() const { return dir.File("GT_DWNLD.DBS"); }
    std::string pos() const { return dir.File("GT_DWNLD.DBS.pos"); }
    std::string Log(const std::string& name) const { return dir.File(name); }
    Result Count(const char* kind, const std::vector<std::string>& logs, std::vector<std::string> more = {}) const {
        return Count(qx::DefaultEnv(), kind, logs, std::move(more));
    }
    Result Count(qx::Env& sys, const char* kind, const std::vector<std::string>& logs,
                 std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {"--db", db(), "count", "--from", kind};
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), logs.begin(), logs.end());
        std::ostringstream out, err;
        const int status = qx::RunDb({{sys, nullptr, kToday, out}, err}, args);
        return {status, out.str(), err.str()};
    }
    std::vector<qx::FILCTR_REC> Records() const {
        const std::string bytes = qxtest::ReadFile(db());
        std::vector<qx::FILCTR_REC> recs;
        for (std::size_t at = qx::kHedSize; at + qx::kRecSize <= bytes.size(); at += qx::kRecSize)
            recs.push_back(qx::DecodeRec(bytes.data() + at));
        return recs;
    }
    qx::FILCTR_HED Header() const { return qx::DecodeHed(qxtest::ReadFile(db()).data()); }
};

// A record as "NAME COUNT MM/DD/YYYY", its name without its padding.
std::string Shown(const qx::FILCTR_REC& rec) {
    std::string name(rec.fil_name.data(), rec.fil_name.size());
    name.erase(name.find_last_not_of(' ') + 1);
    return name + " " + std::to_string(rec.fil_cnt) + " " + std::string(rec.fil_lastdate.data(), qx::kDateSize);
}

std::vector<std::string> Shown(const std::vector<qx::FILCTR_REC>& recs) {
    std::vector<std::string> shown;
    for (const qx::FILCTR_REC& rec : recs)
        shown.push_back(Shown(rec));
    return shown;
}

std::string Line(const std::string& path, int lines, int downloads, int failed, int others) {
    auto many = [](int n, const std::string& thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); };
    return path + ": " + many(lines, "line") + " read: " + many(downloads, "download") + " counted, " +
           many(failed, "failed transfer") + " passed over, " + many(others, "other line") + "\n";
}

// A path as the positions write it: a backslash (Windows') as \x5c.
std::string Kept(const std::string& path) {
    return std::regex_replace(path, std::regex(R"(\\)"), R"(\x5c)");
}

}  // namespace

// Each board's own log, counted into a new database: the downloads with
// their days (the line's, the log's name's, else today's), the failed
// transfers and the other lines passed over, the header's totals grown.
TEST(LogCount, EachBoardsLogIntoADatabase) {
    const struct {
        const char* kind;
        const char* name;
        std::string text;
        std::vector<std::string> records;
        int lines, downloads, failed, others;
    } boards[] = {
        {"synchronet", "010427.LOG",
         "@  Node 1 logon by DARK STAR\r\n"
         "D- downloaded CHESS.ZIP (12,345 bytes) from GAMES STRATEGY\r\n"
         "D! DARK STAR attempted to download TETRIS.ZIP from GAMES PUZZLE\r\n"
         "D- downloaded QWK packet\r\n"
         "D- DARK STAR downloaded EDITOR.ZIP from UTILS TEXT\r\n"
         "D- DARK STAR downloaded file: C:\\SBBS\\TEXT\\FILES.BBS (4,096 bytes)\r\n"
         "D- downloaded CHESS.ZIP (12,345 bytes) from GAMES STRATEGY\r\n",
         {"CHESS.ZIP 2 01/04/2027", "EDITOR.ZIP 1 01/04/2027", "FILES.BBS 1 01/04/2027"}, 7, 4, 1, 2},
        {"mystic", "node1.log",
         "Jan 04 2027 01:02 User DARK STAR logged in\n"
         "Jan 04 2027 01:05 Downloaded: CHESS.ZIP\n"
         "Jan 04 2027 01:06 Download: DOOM1_2.ZIP\n"
         "Jan 04 2027 01:06 Download: TETRIS.ZIP FAILED\n"
         "Jan 05 2027 01:07 Download of QMODEM.ZIP FAILED\n"
         "Jan 05 2027 22:43 Downloaded: CHESS.ZIP\n"
         "Downloaded: GO.ZIP\n",
         {"CHESS.ZIP 2 01/05/2027", "DOOM1_2.ZIP 1 01/04/2027", "GO.ZIP 1 01/06/2027"}, 7, 4, 2, 1},
        {"enigma", "enigma-bbs.log",
         R"j({"name":"ENiGMA-BBS","level":30,"msg":"Connection established","time":"2027-01-04T00:58:12.007Z"})j" "\n"
         R"j({"level":30,"sentFiles":["/bbs/files/CHESS.ZIP","/bbs/files/DOOM1_2.ZIP"],"msg":"User \"DARK STAR\" downloaded 2 file(s)","time":"2027-01-04T01:05:44.120Z"})j" "\n"
         R"j({"level":30,"sentFiles":["/bbs/files/CHESS.ZIP"],"msg":"User \"ZEPHYR\" downloaded 1 file(s)","time":"2027-01-05T22:41:02.500Z"})j" "\n",
         {"CHESS.ZIP 2 01/05/2027", "DOOM1_2.ZIP 1 01/04/2027"}, 3, 3, 0, 1},
        {"wwiv", "270104.log",
         "Logon: DARK STAR on node 1\r\n"
         "   Downloaded 'CHESS.ZIP' (2400 cps).\r\n"
         "   Downloaded 'EDITOR.ZIP'.\r\n"
         "   Uploaded 'NEWGAME.ZIP' (1800 cps).\r\n",
         {"CHESS.ZIP 1 01/04/2027", "EDITOR.ZIP 1 01/04/2027"}, 4, 2, 0, 2},
        {"renegade", "SYSOP.LOG",
         "---------- Node 1, DARK STAR logged on\r\n"
         "   ^3Downloaded \"^5CHESS.ZIP^3\" from ^5Strategy games^3.\r\n"
         "   ^3Downloaded \"^5TETRIS.ZIP^3\" from ^5Puzzles^3.\r\n"
         "   ^3Download failed: \"^5DOOM1_2.ZIP^3\"\r\n",
         {"CHESS.ZIP 1 01/06/2027", "TETRIS.ZIP 1 01/06/2027"}, 4, 2, 1, 1},
    };
    for (const auto& b : boards) {
        SCOPED_TRACE(b.kind);
        Board board;
        qxtest::WriteFile(board.Log(b.name), b.text);
        const Result run = board.Count(b.kind, {board.Log(b.name)});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, Line(board.Log(b.name), b.lines, b.downloads, b.failed, b.others));
        EXPECT_EQ(Shown(board.Records()), b.records);
        const qx::FILCTR_HED hed = board.Header();
        EXPECT_EQ(std::string(hed.start_date.data(), 10), "01/06/2027");
        EXPECT_EQ(std::string(hed.last_date.data(), 10), "01/06/2027");
        EXPECT_EQ(hed.num_fildls, static_cast<std::uint32_t>(b.downloads));
        EXPECT_EQ(hed.num_cdroms, 0u);
        EXPECT_EQ(hed.update, 'y');
    }
}

// Into a database with counts of its own: a name there gets one more count
// and keeps the later of the two days; the header keeps its start.
TEST(LogCount, IntoAnExistingDatabase) {
    Board board;
    qxtest::WriteFile(board.db(), qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 21, 3, 'n'),
                                                        {Record("CHESS.ZIP", 9, "05/01/1993"),
                                                         Record("GO.ZIP", 11, "02/01/2027"),
                                                         Record("Chess.zip", 1, "05/01/1993")}));
    qxtest::WriteFile(board.Log("node1.log"), "Jan 04 2027 01:05 Downloaded: CHESS.ZIP\n"
                                              "Jan 04 2027 01:06 Downloaded: GO.ZIP\n"
                                              "Jan 04 2027 01:07 Downloaded: NEW.ZIP\n");
    const Result run = board.Count("mystic", {board.Log("node1.log")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Shown(board.Records()), (std::vector<std::string>{"CHESS.ZIP 10 01/04/2027", "GO.ZIP 12 02/01/2027",
                                                                "Chess.zip 1 05/01/1993", "NEW.ZIP 1 01/04/2027"}));
    const qx::FILCTR_HED hed = board.Header();
    EXPECT_EQ(std::string(hed.start_date.data(), 10), "04/01/1993");
    EXPECT_EQ(std::string(hed.last_date.data(), 10), "01/06/2027");
    EXPECT_EQ(hed.num_fildls, 24u);
    EXPECT_EQ(hed.num_cdroms, 3u);
    EXPECT_EQ(hed.update, 'y');
}

// A log counted twice counts nothing the second time; what is added to it
// is counted alone; a last line still without its line end waits for it.
TEST(LogCount, TwiceOverALogAndALogAppendedTo) {
    Board board;
    const std::string log = board.Log("node1.log");
    qxtest::WriteFile(log, "Jan 04 2027 01:05 Downloaded: CHESS.ZIP\n"
                           "Jan 04 2027 01:06 Downloaded: GO.Z");
    Result run = board.Count("mystic", {log});
    EXPECT_EQ(run.out, Line(log, 1, 1, 0, 0));
    const std::string db = qxtest::ReadFile(board.db()), pos = qxtest::ReadFile(board.pos());

    run = board.Count("mystic", {log});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Line(log, 0, 0, 0, 0));
    EXPECT_EQ(qxtest::ReadFile(board.db()), db) << "nothing new: nothing written";
    EXPECT_EQ(qxtest::ReadFile(board.pos()), pos);

    qxtest::WriteFile(log, qxtest::ReadFile(log) + "IP\nJan 05 2027 09:00 Downloaded: CHESS.ZIP\n"
                                                   "Jan 05 2027 09:01 User ZEPHYR logged off\n");
    run = board.Count("mystic", {log});
    EXPECT_EQ(run.out, Line(log, 3, 2, 0, 1));
    EXPECT_EQ(Shown(board.Records()), (std::vector<std::string>{"CHESS.ZIP 2 01/05/2027", "GO.ZIP 1 01/04/2027"}));
    EXPECT_EQ(board.Header().num_fildls, 3u);
    run = board.Count("mystic", {log, log});
    EXPECT_EQ(run.out, Line(log, 0, 0, 0, 0) + Line(log, 0, 0, 0, 0));
    EXPECT_EQ(board.Header().num_fildls, 3u);
}

// A count killed at every call, or whose every call fails in turn, the
// database and its positions put in place by one commit: a dry run after
// it, which holds nothing, reads the positions that go with the database it
// reads (through the record of a commit that was stopped once the new
// database was in place), and the next count, whose hold finishes that
// commit, leaves what one count alone leaves: nothing counted twice,
// nothing lost.
TEST(LogCount, AKilledOrFailedCountIsNeitherCountedTwiceNorLost) {
    const std::string counted = "Jan 04 2027 01:05 Downloaded: CHESS.ZIP\n";
    const std::string added = "Jan 05 2027 09:00 Downloaded: CHESS.ZIP\nJan 05 2027 09:02 Downloaded: NEW.ZIP\n";
    auto setup = [&](const Board& board) {
        qxtest::WriteFile(board.Log("node1.log"), counted);
        ASSERT_EQ(board.Count("mystic", {board.Log("node1.log")}).status, 0);
        qxtest::WriteFile(board.Log("node1.log"), counted + added);
    };
    std::string once;
    int calls[qxtest::kCallKinds] = {};
    int total = 0;
    {
        Board board;
        setup(board);
        qxtest::FaultEnv counting;
        const Result run = board.Count(counting, "mystic", {board.Log("node1.log")});
        ASSERT_EQ(run.out, Line(board.Log("node1.log"), 2, 2, 0, 0)) << run.err;
        total = counting.total_calls();
        for (int k = 0; k < qxtest::kCallKinds; k++)
            calls[k] = counting.calls(static_cast<qxtest::Call>(k));
        once = qxtest::ReadFile(board.db());
    }
    auto check = [&](const std::function<void(qxtest::FaultEnv&)>& fault, bool crash) {
        Board board;
        setup(board);
        qxtest::FaultEnv env;
        fault(env);
        (void)board.Count(env, "mystic", {board.Log("node1.log")});
        if (crash)
            env.LoseUnsynced();
        const std::string log = board.Log("node1.log");
        const std::string all = Line(log, 2, 2, 0, 0), none = Line(log, 0, 0, 0, 0);
        const bool counted_in = qxtest::ReadFile(board.db()) == once;
        const Result dry = board.Count("mystic", {log}, {"--dry-run"});
        EXPECT_EQ(dry.out, (counted_in ? none : all) + "dry run: nothing written\n");
        const Result next = board.Count("mystic", {log});
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_TRUE(next.out == all || next.out == none) << next.out;
        EXPECT_EQ(qxtest::ReadFile(board.db()), once);
    };
    for (int n = 1; n <= total; n++) {
        SCOPED_TRACE("crash at call " + std::to_string(n));
        check([n](qxtest::FaultEnv& env) { env.CrashAt(n); }, true);
    }
    for (int k = 0; k < qxtest::kCallKinds; k++) {
        const auto kind = static_cast<qxtest::Call>(k);
        for (int n = 1; n <= calls[k]; n++) {
            SCOPED_TRACE(std::string("failing ") + qxtest::CallName(kind) + " #" + std::to_string(n));
            check([kind, n](qxtest::FaultEnv& env) { env.FailAt(kind, n); }, false);
        }
    }
}

// A log rotated (renamed, a new one made at its name), truncated, or
// replaced by another file of the same length: the new file is read from
// its start, the one rotated away goes on where it stopped.
TEST(LogCount, ALogRotatedTruncatedOrReplacedIsReadFromItsStart) {
    const std::string day1 = "Jan 04 2027 01:05 Downloaded: CHESS.ZIP\nJan 04 2027 01:06 Downloaded: GO.ZIP\n";
    {
        SCOPED_TRACE("rotated");
        Board board;
        qxtest::WriteFile(board.Log("node1.log"), day1);
        board.Count("mystic", {board.Log("node1.log")});
        fs::rename(board.Log("node1.log"), board.Log("node1.log.1"));
        qxtest::WriteFile(board.Log("node1.log"), "Jan 05 2027 01:05 Downloaded: CHESS.ZIP\n");
        const Result run = board.Count("mystic", {board.dir.File("node1.log*")});
        EXPECT_EQ(run.out, Line(board.Log("node1.log"), 1, 1, 0, 0) + Line(board.Log("node1.log.1"), 0, 0, 0, 0));
        EXPECT_EQ(Shown(board.Records()), (std::vector<std::string>{"CHESS.ZIP 2 01/05/2027", "GO.ZIP 1 01/04/2027"}));
    }
    {
        SCOPED_TRACE("truncated");
        Board board;
        qxtest::WriteFile(board.Log("node1.log"), day1);
        board.Count("mystic", {board.Log("node1.log")});
        qxtest::WriteFile(board.Log("node1.log"), "Jan 05 2027 01:05 Downloaded: NEW.ZIP\n");
        const Result run = board.Count("mystic", {board.Log("node1.log")});
        EXPECT_EQ(run.out, board.Log("node1.log") + " (truncated: read from its start): 1 line read: 1 download "
                                                    "counted, 0 failed transfers passed over, 0 other lines\n");
        EXPECT_EQ(board.Header().num_fildls, 3u);
    }
    {
        SCOPED_TRACE("replaced, as long and longer");
        Board board;
        qxtest::WriteFile(board.Log("node1.log"), day1);
        board.Count("mystic", {board.Log("node1.log")});
        std::string other = day1;
        other.replace(other.find("GO.ZIP"), 6, "GA.ZIP");
        qxtest::WriteFile(board.Log("node1.log"), other + "Jan 05 2027 01:05 Downloaded: NEW.ZIP\n");
        const Result run = board.Count("mystic", {board.Log("node1.log")});
        EXPECT_EQ(run.out, board.Log("node1.log") + " (replaced: read from its start): 3 lines read: 3 downloads "
                                                    "counted, 0 failed transfers passed over, 0 other lines\n");
        EXPECT_EQ(Shown(board.Records()), (std::vector<std::string>{"CHESS.ZIP 2 01/04/2027", "GO.ZIP 1 01/04/2027",
                                                                    "GA.ZIP 1 01/04/2027", "NEW.ZIP 1 01/05/2027"}));
    }
}

// A directory's logs of the kind, and a pattern's matches, go in the order
// of the days their names tell; a directory or pattern that names no log is
// the answer no, and the others are counted all the same.
TEST(LogCount, DirectoriesAndPatternsInTheOrderOfTheirDays) {
    Board board;
    fs::create_directory(board.dir.File("logs"));
    const std::string logs = board.dir.File("logs");
    qxtest::WriteFile(qx::JoinPath(logs, "010527.LOG"), "D- downloaded B.ZIP from A B\r\n");
    qxtest::WriteFile(qx::JoinPath(logs, "123126.LOG"), "D- downloaded A.ZIP from A B\r\n");
    qxtest::WriteFile(qx::JoinPath(logs, "010427.LOG"), "D- downloaded A.ZIP from A B\r\n");
    qxtest::WriteFile(qx::JoinPath(logs, "NOTES.TXT"), "D- downloaded X.ZIP from A B\r\n");
    fs::create_directory(qx::JoinPath(logs, "999999.LOG"));
    Result run = board.Count("synchronet", {logs, board.dir.File("none*.LOG")}, {"--dry-run"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, Line(qx::JoinPath(logs, "123126.LOG"), 1, 1, 0, 0) +
                           Line(qx::JoinPath(logs, "010427.LOG"), 1, 1, 0, 0) +
                           Line(qx::JoinPath(logs, "010527.LOG"), 1, 1, 0, 0) + "dry run: nothing written\n");
    EXPECT_EQ(run.err, "qxdb: " + board.dir.File("none*.LOG") + ": matches no log\n");
    EXPECT_FALSE(qxtest::FileExists(board.db()));
    EXPECT_FALSE(qxtest::FileExists(board.pos()));

    // A pattern's match that is no regular file is passed over.
    fs::create_directory(qx::JoinPath(logs, "010627.LOG"));
    run = board.Count("synchronet", {qx::JoinPath(logs, "01*.LOG")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, Line(qx::JoinPath(logs, "010427.LOG"), 1, 1, 0, 0) +
                           Line(qx::JoinPath(logs, "010527.LOG"), 1, 1, 0, 0));
    EXPECT_EQ(run.err, "qxdb: " + qx::JoinPath(logs, "010627.LOG") + ": not a regular file, passed over\n");
    EXPECT_EQ(Shown(board.Records()), (std::vector<std::string>{"A.ZIP 1 01/04/2027", "B.ZIP 1 01/05/2027"}));

    // A log named that is not there is a failure, and nothing is counted.
    const std::string before = qxtest::ReadFile(board.db());
    run = board.Count("synchronet", {logs, qx::JoinPath(logs, "010827.LOG")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qxdb: " + qx::JoinPath(logs, "010827.LOG") + ": " +
                           qxtest::MissingReason(qx::JoinPath(logs, "010827.LOG")) + "\n");
    EXPECT_EQ(qxtest::ReadFile(board.db()), before);
}

// Names in UTF-8 become code page 437, what it lacks a '?' that is told;
// names that are one within their first 12 bytes count into one record,
// and that is told once for each name.
TEST(LogCount, NamesInCodePage437AndNamesThatCountAsOne) {
    Board board;
    const std::string log = board.Log("enigma-bbs.log");
    auto line = [](const std::string& files) {
        return R"j({"sentFiles":[)j" + files + R"j(],"msg":"User \"X\" downloaded","time":"2027-01-04T01:00:00Z"})j" "\n";
    };
    qxtest::WriteFile(log, line(R"j("/f/Café.zip","/f/日本.zip","/f/Tab\there.zip")j") +
                               line(R"j("/f/CHESSMASTER2000.ZIP","/f/CHESSMASTER2001.ZIP","/f/CHESSMASTER2000.ZIP")j") +
                               line(R"j("/f/日本.zip","/f/CHESSMASTER","/f/CHESSMASTER2001.ZIP")j"));
    const Result run = board.Count("enigma", {log});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "qxdb: " + log + ": '日本.zip' is counted as ??.zip: code page 437 lacks a character of it\n"
                       "qxdb: " + log + ": 'Tab\\x09here.zip' is counted as Tab?here.zip: it holds a control character\n"
                       "qxdb: 'CHESSMASTER2000.ZIP' and 'CHESSMASTER2001.ZIP' are counted as one file, CHESSMASTER2: "
                       "the database keeps 12 bytes of a name\n");
    EXPECT_EQ(Shown(board.Records()), (std::vector<std::string>{"Caf\x82.zip 1 01/04/2027", "??.zip 2 01/04/2027",
                                                                "Tab?here.zip 1 01/04/2027",
                                                                "CHESSMASTER2 4 01/04/2027",
                                                                "CHESSMASTER 1 01/04/2027"}));
}

// The transfer list by the counter's rules, each line of it counted once:
// its CD-ROM transfers too, and a byte 0x1A ends it as DOS text.
TEST(LogCount, TheTransferListOnceOverAsTheCounterCountsIt) {
    Board board;
    const std::string list = board.Log("GT_XMIT.LST");
    qxtest::WriteFile(list, qxtest::XmitText('0', '0', "C:\\FILES\\CHESS.ZIP") + "\r\n" +
                                qxtest::XmitText('1', '1', "C:\\UP\\UP.ZIP") + "\r\n" +
                                qxtest::XmitText('0', '1', "D:\\CD\\DOOM.ZIP") + "\r\n");
    Result run = board.Count("xmit", {list});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, list + ": 3 lines read: 2 downloads counted, 0 failed transfers passed over, 1 other line, "
                              "2 CD-ROM transfers\n");
    EXPECT_EQ(Shown(board.Records()), (std::vector<std::string>{"CHESS.ZIP 1 01/06/2027", "DOOM.ZIP 1 01/06/2027"}));
    qxtest::WriteFile(list, qxtest::ReadFile(list) + qxtest::XmitText('0', '0', "A:CHESS.ZIP") + "\x1A" +
                                qxtest::XmitText('0', '0', "A:GONE.ZIP") + "\r\n");
    run = board.Count("xmit", {list});
    EXPECT_EQ(run.out, list + ": 1 line read: 1 download counted, 0 failed transfers passed over, 0 other lines, "
                              "0 CD-ROM transfers\n");
    run = board.Count("xmit", {list});
    EXPECT_EQ(run.out, list + ": 0 lines read: 0 downloads counted, 0 failed transfers passed over, 0 other lines, "
                              "0 CD-ROM transfers\n");
    EXPECT_EQ(Shown(board.Records()), (std::vector<std::string>{"CHESS.ZIP 2 01/06/2027", "DOOM.ZIP 1 01/06/2027"}));
    const qx::FILCTR_HED hed = board.Header();
    EXPECT_EQ(hed.num_fildls, 3u);
    EXPECT_EQ(hed.num_cdroms, 2u);
}

// The positions are kept only of logs that are still there; a positions
// file that is not the kit's is refused, and nothing is counted.
TEST(LogCount, PositionsOfLogsGoneAndAPositionsFileThatIsNone) {
    Board board;
    qxtest::WriteFile(board.Log("node1.log"), "Jan 04 2027 01:05 Downloaded: CHESS.ZIP\n");
    qxtest::WriteFile(board.Log("node2.log"), "Jan 04 2027 01:05 Downloaded: GO.ZIP\n");
    board.Count("mystic", {board.Log("node1.log"), board.Log("node2.log")});
    std::string pos = qxtest::ReadFile(board.pos());
    EXPECT_NE(pos.find(Kept(board.Log("node1.log"))), std::string::npos);
    EXPECT_NE(pos.find(Kept(board.Log("node2.log"))), std::string::npos);
    qxtest::RemoveFile(board.Log("node2.log"));
    qxtest::WriteFile(board.Log("node1.log"), qxtest::ReadFile(board.Log("node1.log")) + "logged off\n");
    board.Count("mystic", {board.Log("node1.log")});
    pos = qxtest::ReadFile(board.pos());
    EXPECT_NE(pos.find(Kept(board.Log("node1.log"))), std::string::npos);
    EXPECT_EQ(pos.find(Kept(board.Log("node2.log"))), std::string::npos) << pos;

    qxtest::WriteFile(board.pos(), "qxkit positions 1\nnot a log\n");
    const std::string db = qxtest::ReadFile(board.db());
    Result run = board.Count("mystic", {board.Log("node1.log")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qxdb: " + board.pos() + ": not a positions file of the kit (line 2)\n");
    EXPECT_EQ(qxtest::ReadFile(board.db()), db);

    // A file of good lines past the bound is read no further than it, and
    // refused at the line the bound cuts, even where a line ends there.
    std::string many = "qxkit positions 1\n";
    std::size_t lines = 1;
    while (many.size() < qx::kMaxPositionsFile) {
        many += "1 " + std::to_string(lines) + " 3 00000000000000ff /a\n";
        lines++;
    }
    many.resize(qx::kMaxPositionsFile);
    many.back() = '\n';
    const std::size_t cut = static_cast<std::size_t>(std::count(many.begin(), many.end(), '\n')) + 1;
    qxtest::WriteFile(board.pos(), many + "1 0 3 00000000000000ff /a\n");
    run = board.Count("mystic", {board.Log("node1.log")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + board.pos() + ": not a positions file of the kit (line " + std::to_string(cut) + ")\n");
    EXPECT_EQ(qxtest::ReadFile(board.db()), db);
}

// The database must be a download database, whole: count refuses what any
// edit refuses, and leaves it as it is.
TEST(LogCount, RefusesADatabaseThatIsNoneOrDamaged) {
    Board board;
    qxtest::WriteFile(board.Log("node1.log"), "Jan 04 2027 01:05 Downloaded: CHESS.ZIP\n");
    const std::string damaged = qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 1, 0, 'n'),
                                                      {Record("GO.ZIP", 1, "05/01/1993")}) + "xy";
    const struct {
        std::string bytes;
        std::string said;
    } cases[] = {
        {damaged, ": damaged, run qxdb repair\n"},
        {"this is a text file and no database at all\n", ": not a download database\n"},
    };
    for (const auto& c : cases) {
        qxtest::WriteFile(board.db(), c.bytes);
        const Result run = board.Count("mystic", {board.Log("node1.log")});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "qxdb: " + board.db() + c.said);
        EXPECT_EQ(qxtest::ReadFile(board.db()), c.bytes);
        EXPECT_FALSE(qxtest::FileExists(board.pos()));
    }
}
