// --help and --version: answered only as the one argument, in-process and by
// the built programs, which then touch no file of the host.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testutil.h"
#include "usage.h"

using qx::Program;

namespace {

namespace fs = std::filesystem;

// Shared tail of the three usage texts below. It has to be defined before them: strings at
// namespace scope in one source file are initialized in order of definition, and each of the three
// reads it while it is being built.
const std::string kOptions =
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the version and exit\n";

// The adjacent literals merge into one before kOptions is appended. The tests compare the whole
// text, so a changed space or line break in a program's help has to be changed here too.
const std::string kCountUsage =
    "Usage: qxcount\n"
    "Counts the downloads of the transfer list $GTPATH/GT_XMIT.LST into the\n"
    "download database $GTPATH/GT_DWNLD.DBS. Any other arguments are ignored.\n" +
    kOptions;
const std::string kMergeUsage =
    "Usage: qxmerge\n"
    "Adds up the download databases of the nodes listed in $GTPATH/GT_DWNLD.LST\n"
    "into the totals $GTPATH/GT_DWNLD.TOT. Any other arguments are ignored.\n" +
    kOptions;
const std::string kRanksUsage =
    "Usage: qxranks BULLETIN [a:DIR] [n:NAME] [t]\n"
    "Writes the ten most downloaded files of $GTPATH/GT_DWNLD.DBS as a bulletin\n"
    "to the file BULLETIN and marks the database as published.\n"
    "  a:DIR   publish DIR/GT_DWNLD.DBS, another node's database\n"
    "  n:NAME  the board's name for the bulletin's From line\n"
    "  t       publish the totals: the database's extension becomes .TOT\n" +
    kOptions;

// Returns whatever was written to the stream even when the request is not answered, so a caller
// can also check that a refusal prints nothing.
std::string Answer(Program program, const std::vector<std::string>& args, bool& answered) {
    std::ostringstream out;
    answered = qx::AnswerInfoRequest(program, args, out);
    return out.str();
}

}  // namespace

// The first rows are accepted requests; the rest are near misses: none or several arguments, wrong
// case, a single dash, a trailing equals sign, a leading space, a shortened word, two letters run
// together and an empty argument.
TEST(InfoRequest, OnlyTheOneArgumentExactlyIsAnswered) {
    struct Case {
        Program program;
        std::vector<std::string> args;
        std::string out;  // empty: not answered, left to the run
    } cases[] = {
        {Program::Count, {"--help"}, kCountUsage},
        {Program::Count, {"-h"}, kCountUsage},
        {Program::Count, {"--version"}, "qxcount " QX_PROJECT_VERSION "\n"},
        {Program::Count, {"-V"}, "qxcount " QX_PROJECT_VERSION "\n"},
        {Program::Merge, {"--help"}, kMergeUsage},
        {Program::Merge, {"-V"}, "qxmerge " QX_PROJECT_VERSION "\n"},
        {Program::Ranks, {"-h"}, kRanksUsage},
        {Program::Ranks, {"--version"}, "qxranks " QX_PROJECT_VERSION "\n"},

        {Program::Count, {}, ""},
        {Program::Count, {"--help", "--help"}, ""},
        {Program::Merge, {"x", "--version"}, ""},
        {Program::Ranks, {"--help", "t"}, ""},
        {Program::Ranks, {"-V", "n:BOARD"}, ""},
        {Program::Count, {"--HELP"}, ""},
        {Program::Count, {"-help"}, ""},
        {Program::Count, {"--help="}, ""},
        {Program::Count, {" --help"}, ""},
        {Program::Merge, {"-v"}, ""},
        {Program::Merge, {"-H"}, ""},
        {Program::Merge, {"--vers"}, ""},
        {Program::Ranks, {"-hV"}, ""},
        {Program::Ranks, {""}, ""},
        {Program::Ranks, {"t"}, ""},
    };
    for (const Case& c : cases) {
        // The brackets keep odd arguments visible in a failure message: {""} shows as [] while {}
        // shows as nothing, and a leading space stands out in [ --help].
        std::string joined;
        for (const std::string& arg : c.args)
            joined += "[" + arg + "]";
        bool answered = false;
        // Has to come before the check of the flag, since this call to Answer is what sets it.
        EXPECT_EQ(Answer(c.program, c.args, answered), c.out) << joined;
        EXPECT_EQ(answered, !c.out.empty()) << joined;
    }
}

namespace {

// Everything under dir: each name with its bytes and its modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        // The time can reveal a file rewritten with the same bytes, which its content alone would
        // not.
        std::string state = std::to_string(entry.last_write_time().time_since_epoch().count());
        if (entry.is_regular_file())
            state += " " + qxtest::ReadFile(entry.path().string());
        files[name] = state;
    }
    return files;
}

// A host with something to do for every program: a transfer list to count,
// a node list to merge and a database whose flag asks for a bulletin.
struct Host {
    qxtest::TempDir dir;
    Host() {
        qxtest::WriteFile(dir.File("GT_XMIT.LST"), qxtest::XmitText('0', '0', "C:\\CHESS.ZIP") + "\r\n");
        // The only node listed is the host itself, so a merge reads the database written next.
        qxtest::WriteFile(dir.File("GT_DWNLD.LST"), dir.path() + "\n");
        // The database already holds CHESS.ZIP with a count of 1, the same file the transfer list
        // names, so a counting run raises an existing count. The 'y' is the flag asking for a
        // bulletin.
        qxtest::WriteFile(dir.File("GT_DWNLD.DBS"),
                          qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 1, 0, 'y'),
                                                {qxtest::Record("CHESS.ZIP", 1, "05/06/1993")}));
    }
    // Run from inside the host directory, where a bulletin path would land.
    qxtest::RunResult Run(const std::string& bin, const std::vector<std::string>& args) const {
        return qxtest::RunProgram(bin, args, dir.path().c_str(), dir.path());
    }
};

}  // namespace

TEST(InfoRequest, ProgramsAnswerWithoutTouchingTheHost) {
    struct Case {
        const char* bin;
        const char* arg;
        std::string out;
    } cases[] = {
        {QXCOUNT_BIN, "--help", kCountUsage},
        {QXCOUNT_BIN, "-h", kCountUsage},
        {QXCOUNT_BIN, "--version", "qxcount " QX_PROJECT_VERSION "\n"},
        {QXCOUNT_BIN, "-V", "qxcount " QX_PROJECT_VERSION "\n"},
        {QXMERGE_BIN, "--help", kMergeUsage},
        {QXMERGE_BIN, "-h", kMergeUsage},
        {QXMERGE_BIN, "--version", "qxmerge " QX_PROJECT_VERSION "\n"},
        {QXMERGE_BIN, "-V", "qxmerge " QX_PROJECT_VERSION "\n"},
        {QXRANKS_BIN, "--help", kRanksUsage},
        {QXRANKS_BIN, "-h", kRanksUsage},
        {QXRANKS_BIN, "--version", "qxranks " QX_PROJECT_VERSION "\n"},
        {QXRANKS_BIN, "-V", "qxranks " QX_PROJECT_VERSION "\n"},
    };
    Host host;
    // One baseline serves all the runs, so a change made by one run also fails the cases after it.
    const auto before = Snapshot(host.dir.path());
    for (const Case& c : cases) {
        const qxtest::RunResult run = host.Run(c.bin, {c.arg});
        EXPECT_EQ(run.status, 0) << c.bin << " " << c.arg;
        EXPECT_EQ(run.out, c.out) << c.bin << " " << c.arg;
        // The host has work waiting, so a program that printed its answer and then ran on would
        // show up here.
        EXPECT_EQ(Snapshot(host.dir.path()), before) << c.bin << " " << c.arg;
    }
}

// With anything beside it, an option is an argument like any other: the
// counter and the merger ignore it and run, and qxranks takes it for the
// bulletin's path.
TEST(InfoRequest, WithOtherArgumentsTheProgramsRunAsBefore) {
    // All three programs share this host in turn, so each works on the files the earlier ones
    // left.
    Host host;
    EXPECT_EQ(host.Run(QXCOUNT_BIN, {"--help", "x"}).status, 0);
    // Two ten-character dates fill bytes 0 to 19 of the header; the four bytes after them hold the
    // count, low byte first. It was 1, and the one transfer makes it 2. The explicit length 4
    // keeps the zero bytes, where a plain literal would end after \x02.
    EXPECT_EQ(qxtest::ReadFile(host.dir.File("GT_DWNLD.DBS")).substr(20, 4),
              std::string("\x02\x00\x00\x00", 4));

    EXPECT_EQ(host.Run(QXMERGE_BIN, {"-V", "-V"}).status, 0);
    // Host creates no totals file, so its presence shows that the merge ran.
    EXPECT_TRUE(qxtest::FileExists(host.dir.File("GT_DWNLD.TOT")));

    const qxtest::RunResult run = host.Run(QXRANKS_BIN, {"--help", "n:THE BOARD"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "QXRANKS by Quillandrex\nBeta version 1. Released 5/6/93\n");
    // The relative path resolves against the working directory, so the bulletin lands in the host
    // under the option's own name.
    EXPECT_TRUE(qxtest::FileExists(host.dir.File("--help")));
    // Byte 28 is the bulletin flag, 'y' at the start; 'n' shows that the database was marked as
    // published.
    EXPECT_EQ(qxtest::ReadFile(host.dir.File("GT_DWNLD.DBS"))[28], 'n');
}
