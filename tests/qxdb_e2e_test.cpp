// Runs of the built qxdb on scratch host directories.
#include <algorithm>
#include <cstdio>
#include <regex>

#include <gtest/gtest.h>

#include "qxdb_util.h"
#include "testutil.h"

using qxtest::Record;

namespace {

// The program runs with the scratch directory as its working directory, so a relative name such as
// top.html lands there, and its error output is caught apart from its results. An empty gtpath
// stands for that same directory, so this Run cannot pass an empty GTPATH; and since it looks at
// the first character, it must not be given a null pointer.
struct Host {
    qxtest::TempDir dir;
    std::string db() const { return dir.File("GT_DWNLD.DBS"); }
    qxtest::Outcome Run(const std::vector<std::string>& args, const char* gtpath = "") const {
        qxtest::SpawnOptions opts;
        opts.cwd = dir.path();
        opts.catch_err = true;
        return qxtest::Run(QXDB_BIN, args, *gtpath ? gtpath : dir.path().c_str(), opts);
    }
};

}  // namespace

TEST(QxdbProgram, HelpVersionAndUsageErrors) {
    Host host;
    qxtest::Outcome run = host.Run({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("Usage: qxdb [SOURCE] COMMAND [OPTION]... [ARG]...\n")) << run.out;
    EXPECT_EQ(run.err, "");
    run = host.Run({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "qxdb (qxkit) 1.0\n");

    // -h and -V as the other programs take them; after a command, its usage.
    const std::string help = host.Run({"--help"}).out;
    run = host.Run({"-h"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, help);
    run = host.Run({"-V"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "qxdb (qxkit) 1.0\n");
    for (const char* command : {"info", "list", "show", "check", "top", "remove", "rename", "set", "reset", "repair",
                                "import", "header"}) {
        run = host.Run({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_EQ(run.err, "") << command;
        EXPECT_TRUE(run.out.starts_with("Usage: qxdb [SOURCE] " + std::string(command) + " ")) << run.out;
        EXPECT_TRUE(run.out.ends_with("See qxdb(1).\n")) << run.out;
    }
    // The short option after a command must give that command's own help, here recognised by a
    // sentence about --days.
    EXPECT_NE(host.Run({"top", "-h"}).out.find("--days 30 ranks the all-time counts"), std::string::npos);

    // A usage error leaves standard output empty, so a script that reads the results does not take
    // the message for data.
    run = host.Run({"list", "--top", "many"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qxdb: invalid value 'many' for --top: expected a whole number from 1 to 1000000000\n"
                       "Try 'qxdb --help' for more information.\n");

    // GTPATH has to be unset here, which Host::Run cannot do, so the program is started directly.
    // The lambda is called on the spot to build options that catch the error output and leave the
    // rest at their defaults.
    run = qxtest::Run(QXDB_BIN, {"info"}, nullptr, [] {
        qxtest::SpawnOptions opts;
        opts.catch_err = true;
        return opts;
    }());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qxdb: GTPATH is not set\n");
}

TEST(QxdbProgram, ReadsWhatTheCounterWrote) {
    Host host;
    std::string list;
    const std::pair<const char*, int> downloads[] = {{"CHESS.ZIP", 5}, {"EDITOR.ZIP", 3}, {"DOOM.ZIP", 3},
                                                     {"FILES.BBS", 9}, {"A.ZIP", 1}};
    for (const auto& [name, times] : downloads) {
        for (int i = 0; i < times; i++)
            list += qxtest::XmitText('0', '0', std::string("C:\\FILES\\") + name) + "\r\n";
    }
    qxtest::WriteFile(host.dir.File("GT_XMIT.LST"), list);
    ASSERT_EQ(qxtest::RunProgram(QXCOUNT_BIN, {}, host.dir.path().c_str()).status, 0);
    const std::string db = qxtest::ReadFile(host.db());

    qxtest::Outcome run = host.Run({"info", "--format", "tsv"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("path\trecords\tstart_date\tlast_date\tdownloads\tcdrom\tupdate\t"
                                    "sum_of_counts\ttrailing_bytes\n" + host.db() + "\t5\t"))
        << run.out;
    EXPECT_TRUE(run.out.ends_with("\t21\t0\ty\t21\t0\n")) << run.out;

    run = host.Run({"list", "--top", "3"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "Rank  Name           Count  Last download\n");
    EXPECT_NE(run.out.find("\n   1  FILES.BBS          9  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n   2  CHESS.ZIP          5  "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n   3  EDITOR.ZIP         3  "), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4);

    run = host.Run({"check"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, host.db() + ": no problems found\n");

    run = host.Run({"show", "DOOM.ZIP", "doom.zip"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qxdb: doom.zip: not in " + host.db() + "\n");

    // The page in code page 437 is the one qxranks writes, byte for byte,
    // into a file and on the console (where Windows' CR LF reads as "\n").
    run = host.Run({"top", "--format", "cp437", "--name", "THE BOARD"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(host.Run({"top", "--format", "cp437", "--name", "THE BOARD", "--output", host.dir.File("TOP.TXT")})
                  .status,
              0);
    EXPECT_EQ(qxtest::ReadFile(host.db()), db);
    ASSERT_EQ(qxtest::RunProgram(QXRANKS_BIN, {"BULL.TXT", "n:THE BOARD"}, host.dir.path().c_str(),
                                 host.dir.path())
                  .status,
              0);
    const std::string page = qxtest::ReadFile(host.dir.File("BULL.TXT"));
    EXPECT_EQ(qxtest::ReadFile(host.dir.File("TOP.TXT")), page);
    EXPECT_EQ(run.out, qxtest::IsPosix() ? page : std::regex_replace(page, std::regex("\r\n"), "\n"));
}

TEST(QxdbProgram, PublishesAnHtmlPageThroughTheGate) {
    Host host;
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 3, 0, 'y'),
                                                       {Record("A&B.ZIP", 3, "05/06/1993")}));
    qxtest::Outcome run = host.Run({"top", "--publish", "--output", "top.html", "--format", "html"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_NE(qxtest::ReadFile(host.dir.File("top.html")).find("<td style=\"white-space: pre\">A&amp;B.ZIP</td>"), std::string::npos);
    EXPECT_EQ(qxtest::ReadFile(host.db())[28], 'n');

    run = host.Run({"top", "--publish", "--output", "top.html"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: no new downloads, bulletin does not need updating\n");
    // qxranks sees the same gate.
    EXPECT_EQ(qxtest::RunProgram(QXRANKS_BIN, {"BULL.TXT"}, host.dir.path().c_str(), host.dir.path()).status, 2);
}

TEST(QxdbProgram, AResultThatCannotBeWrittenIsAnError) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "a full device as the console is /dev/full, a POSIX file";
    Host host;
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 3, 0, 'y'),
                                                       {Record("A.ZIP", 3, "05/06/1993")}));
    // The output goes to a device and not back to the test, so the program is spawned and waited
    // for by hand, with its errors sent to a file.
    qxtest::SpawnOptions opts;
    // Opening /dev/full succeeds and writing to it fails with "No space left on device", so the
    // failure shows up when the results are written out.
    opts.out_path = "/dev/full";
    opts.err_path = host.dir.File("err");
    const int status = qxtest::Wait(qxtest::Spawn(QXDB_BIN, {"list"}, host.dir.path().c_str(), opts));
    EXPECT_EQ(status, 2);
    EXPECT_EQ(qxtest::ReadFile(host.dir.File("err")), "qxdb: write error: No space left on device\n");

    // A reader that stopped reading (`qxdb list | head`) is nobody's error.
    opts.out_path.clear();
    // out_path is cleared first so that standard output is the broken pipe and no longer the full
    // device.
    opts.broken_stdout = true;
    EXPECT_EQ(qxtest::Wait(qxtest::Spawn(QXDB_BIN, {"list"}, host.dir.path().c_str(), opts)), 0);
    // The first run left its message in this same file, so an empty file also shows that the
    // second run started it afresh.
    EXPECT_EQ(qxtest::ReadFile(host.dir.File("err")), "");
}

// The transfer list given as the database, to every command that would
// have written it: refused, and byte for byte as it was.
TEST(QxdbProgram, TheTransferListIsNoDatabase) {
    Host host;
    std::string list;
    // Every other entry carries the CD-ROM flag, so the list holds both kinds of download.
    for (int i = 0; i < 40; i++)
        list += qxtest::XmitText('0', i % 2 ? '1' : '0', "C:\\FILES\\GAME" + std::to_string(i) + ".ZIP") + "\r\n";
    const std::string xmit = host.dir.File("GT_XMIT.LST");
    qxtest::WriteFile(xmit, list);
    // The info command would write nothing, but it has to refuse the file too: reading the list as
    // records would report nonsense.
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"repair"}, {"reset"}, {"info"}, {"set", "GAME1.ZIP", "5"}, {"header", "--downloads", "9"}}) {
        // The source goes before the command, as in the usage line.
        std::vector<std::string> args = {"--db", xmit};
        args.insert(args.end(), command.begin(), command.end());
        const qxtest::Outcome run = host.Run(args);
        EXPECT_EQ(run.status, 2) << command[0];
        EXPECT_EQ(run.out, "") << command[0];
        EXPECT_EQ(run.err, "qxdb: " + xmit + ": not a download database\n") << command[0];
        EXPECT_EQ(qxtest::ReadFile(xmit), list) << command[0];
    }
    // The list is still alone in the directory, so the refused commands left no temporary file or
    // backup behind.
    EXPECT_EQ(qxtest::ListDir(host.dir.path()), std::vector<std::string>{"GT_XMIT.LST"});
    // The counter counts it as before.
    EXPECT_EQ(qxtest::RunProgram(QXCOUNT_BIN, {}, host.dir.path().c_str(), host.dir.path()).status, 0);
    // The counter has just made a real database beside the list, and info reads that one without
    // complaint.
    EXPECT_EQ(host.Run({"info", "--format", "csv"}).status, 0);
}

// Exit status 2 means nothing changed: an edit whose report cannot reach a
// full disk has changed the database, and says so with its own status.
TEST(QxdbProgram, AnEditWhoseReportIsLostKeepsItsStatus) {
    if (!qxtest::IsPosix())
        GTEST_SKIP() << "a full device as the console is /dev/full, a POSIX file";
    Host host;
    // The total of 51 is 48 + 3, so the check after the removal can tell whether the total was
    // touched.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 51, 0, 'n'),
                                                       {Record("CHESS.ZIP", 48, "05/06/1993"),
                                                        Record("A.ZIP", 3, "05/06/1993")}));
    qxtest::SpawnOptions opts;
    opts.out_path = "/dev/full";
    opts.err_path = host.dir.File("err");
    int status = qxtest::Wait(qxtest::Spawn(QXDB_BIN, {"remove", "CHESS.ZIP"}, host.dir.path().c_str(), opts));
    // The record is gone by the time the report fails. Status 2 would tell a script that the
    // database is as it was.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(qxtest::ReadFile(host.dir.File("err")),
              "qxdb: " + host.db() + ": changed, but the report of the change could not be written: No space left "
                                     "on device\n");
    // The record goes, the update flag turns from 'n' to 'y', and the total stays 51: removing a
    // record does not take back its 48 downloads.
    EXPECT_EQ(qxtest::ReadFile(host.db()), qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 51, 0, 'y'),
                                                                 {Record("A.ZIP", 3, "05/06/1993")}));

    // A dry run changed nothing: its lost report is the failure.
    const std::string before = qxtest::ReadFile(host.db());
    status = qxtest::Wait(qxtest::Spawn(QXDB_BIN, {"remove", "A.ZIP", "--dry-run"}, host.dir.path().c_str(), opts));
    EXPECT_EQ(status, 2);
    EXPECT_EQ(qxtest::ReadFile(host.dir.File("err")), "qxdb: write error: No space left on device\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);
}

TEST(QxdbProgram, MemoryDoesNotGrowWithTheDatabaseWhereItNeedNot) {
    // A forked child starts with the resident size of this process, so the
    // large database is written piece by piece and never held here.
    Host small, large;
    // The small database is the yardstick: the program's own needs are in both figures, and what
    // remains of the difference is due to the number of records. It holds F999999 so that show
    // finds its name here too.
    qxtest::WriteFile(small.db(), qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 0, 0, 'y'),
                                                        {Record("F999999", 1, "05/01/1993")}));
    qxtest::WriteLargeDatabase(large.db(), 1000000);
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"info"}, {"top", "--top", "1000"}, {"list", "--top", "100"}, {"list", "--top", "5", "--sort", "name"},
             {"show", "F999999"}}) {
        std::vector<std::string> on_small = {"--db", small.db()}, on_large = {"--db", large.db()};
        on_small.insert(on_small.end(), command.begin(), command.end());
        on_large.insert(on_large.end(), command.begin(), command.end());
        const long base = qxtest::PeakMemory(QXDB_BIN, on_small, small.dir.path());
        const long big = qxtest::PeakMemory(QXDB_BIN, on_large, large.dir.path());
        // A negative figure means that the system gave none, so there is nothing to compare.
        if (base < 0 || big < 0)
            GTEST_SKIP() << "this system does not tell the peak memory of a finished run";
        // The figures are printed for passing runs as well, so that a slow rise below the limit of
        // 4096 kB can be seen.
        std::printf("%s: peak memory %ld kB with one record, %ld kB with a million\n",
                    ::testing::PrintToString(command).c_str(), base, big);
        // The large database is 24 MB; holding it would show here.
        EXPECT_LT(big - base, 4096) << ::testing::PrintToString(command);
    }
}

// The sample log of each board in examples/logs, counted by the built qxdb
// into one database, as the demo counts them: every board's downloads in,
// and a second run over the same logs counts nothing.
TEST(QxdbProgram, CountsTheSampleLogOfEachBoard) {
    Host host;
    const std::string samples = std::string(QX_SOURCE_DIR) + "/examples/logs";
    const struct {
        const char* kind;
        std::vector<std::string> lines;  // after the log's path
    } boards[] = {
        {"synchronet",
         {"010427.LOG: 7 lines read: 3 downloads counted, 1 failed transfer passed over, 3 other lines",
          "010527.LOG: 6 lines read: 4 downloads counted, 0 failed transfers passed over, 2 other lines"}},
        {"mystic",
         {"node1.log: 6 lines read: 2 downloads counted, 2 failed transfers passed over, 2 other lines",
          "node2.log: 4 lines read: 2 downloads counted, 0 failed transfers passed over, 2 other lines"}},
        {"enigma", {"enigma-bbs.log: 4 lines read: 3 downloads counted, 0 failed transfers passed over, 2 other lines"}},
        {"wwiv", {"270104.log: 5 lines read: 2 downloads counted, 0 failed transfers passed over, 3 other lines"}},
        {"renegade", {"SYSOP.LOG: 6 lines read: 2 downloads counted, 1 failed transfer passed over, 3 other lines"}},
    };
    for (const auto& b : boards) {
        SCOPED_TRACE(b.kind);
        const std::string dir = qx::JoinPath(samples, b.kind);
        std::string want;
        for (const std::string& line : b.lines)
            want += qx::JoinPath(dir, line) + "\n";
        qxtest::Outcome run = host.Run({"count", "--from", b.kind, dir});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, want);
        run = host.Run({"count", "--from", b.kind, dir});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), static_cast<long>(b.lines.size()));
        EXPECT_EQ(run.out.find(" 1 "), std::string::npos) << run.out;  // nothing new
    }
    const qxtest::Outcome list = host.Run({"list", "--format", "csv"});
    const std::string csv = "rank,name,count,last_download\r\n"
                            "1,CHESS.ZIP,7,2027-01-05\r\n"
                            "2,DOOM1_2.ZIP,3,2027-01-04\r\n"
                            "3,EDITOR.ZIP,2,2027-01-04\r\n"
                            "4,Ärger_im_Par,2,2027-01-05\r\n"
                            "5,FILES.BBS,1,2027-01-05\r\n"
                            "6,PKZ204G.EXE,1,2027-01-05\r\n"
                            "7,\"Gödel, Esche\",1,2027-01-05\r\n"
                            "8,TETRIS.ZIP,1,2027-01-04\r\n";
    // Read through a pipe in text mode on Windows, its CR LF comes as LF.
    EXPECT_EQ(list.out, qxtest::IsPosix() ? csv : std::regex_replace(csv, std::regex("\r\n"), "\n"));
}
