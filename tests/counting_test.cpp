#include "runs.h"
#include "counting.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dates.h"
#include "testutil.h"

using namespace qx;
using qxtest::Record;
using qxtest::XmitText;

namespace {

std::string Name(std::string_view line) {
    FileName name = CutBareName(line);
    return std::string(name.data(), name.size());
}

const CivilDate kToday{1993, 5, 6};
const char* const kTodayText = "05/06/1993";
const std::string kBanner = "QXCOUNT by Quillandrex\nBeta version 1. Released 5/6/93\n";

struct Host {
    qxtest::TempDir dir;
    std::string xmit() const { return dir.File("GT_XMIT.LST"); }
    std::string db() const { return dir.File("GT_DWNLD.DBS"); }
    std::string names() const { return "\nFile names are " + xmit() + " and " + db(); }

    int Run(std::string& out) const {
        std::ostringstream console;
        int status = RunCount({DefaultEnv(), dir.path().c_str(), kToday, console});
        out = console.str();
        return status;
    }
};

}  // namespace

TEST(Counting, ClassifyLineByFlags) {
    struct Case {
        std::string line;
        bool cdrom, download;
    } cases[] = {
        {XmitText('0', '0', "C:\\A.ZIP"), false, true},
        {XmitText('0', '1', "C:\\A.ZIP"), true, true},
        {XmitText('1', '1', "C:\\A.ZIP"), true, false},
        {XmitText('1', '0', "C:\\A.ZIP"), false, false},
        {XmitText('0', 'X', "C:\\A.ZIP"), false, false},  // bad CD-ROM flag: line ignored
        {XmitText('0', '0', "").substr(0, 14), false, true},
        {XmitText('0', '0', "").substr(0, 13), false, false},  // too short
        {"", false, false},
    };
    for (const Case& c : cases) {
        XmitLine got = ClassifyLine(c.line);
        EXPECT_EQ(got.cdrom, c.cdrom) << c.line;
        EXPECT_EQ(got.download, c.download) << c.line;
    }
}

TEST(Counting, CutBareName) {
    struct Case {
        std::string line;
        std::string name;
    } cases[] = {
        {XmitText('0', '0', "C:\\FILES\\GAMES\\CHESS.ZIP"), "CHESS.ZIP   "},
        {XmitText('0', '0', "A:CHESS.ZIP"), "CHESS.ZIP   "},
        {XmitText('0', '0', "CHESS.ZIP"), "CHESS.ZIP   "},
        {XmitText('0', '0', "/srv/files/chess.zip"), "chess.zip   "},
        {XmitText('0', '0', "C:\\DIR/SUB\\LAST.ZIP"), "LAST.ZIP    "},
        {XmitText('0', '0', "D:\\A:B\\C.ZIP"), "C.ZIP       "},     // separators win over ':'
        {XmitText('0', '0', "A:B:C.ZIP"), "C.ZIP       "},          // the last ':'
        {XmitText('0', '0', "VERYLONGNAME.ZIP"), "VERYLONGNAME"},   // cut to 12
        {XmitText('0', '0', "C:\\DIR\\"), std::string(12, ' ')},    // nothing after the separator
        {XmitText('0', '0', ""), std::string(12, ' ')},              // empty name field
        {XmitText('0', '0', "").substr(0, 14), std::string(12, ' ')},
        {XmitText('0', '0', std::string("A\0B.ZIP", 7)), "A B.ZIP     "},  // zero bytes read as spaces
        {std::string("    12\\\0" "56 0 0 ODD.ZIP", 22), " 56 0 0 ODD."},  // also before column 15
        // A ':' before the name field is not looked at.
        {"   12:3456 0 0 GAME.ZIP", "GAME.ZIP    "},
        // A backslash before the name field still counts: the name starts after it.
        {"\\23456789 0 0 X.ZIP", "23456789 0 0"},
        {XmitText('0', '0', "C:\\" + std::string(100, 'D') + "\\DEEP.ZIP"), "DEEP.ZIP    "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Name(c.line), c.name) << c.line;
}

TEST(Counting, FirstRunCreatesDatabaseAndCountsEveryLine) {
    Host host;
    qxtest::WriteFile(host.xmit(), XmitText('0', '0', "C:\\FILES\\CHESS.ZIP") + "\r\n" +
                                       XmitText('1', '1', "C:\\UP\\NEW.ZIP") + "\r\n" +
                                       XmitText('0', 'X', "C:\\FILES\\IGNORED.ZIP") + "\r\n" +
                                       "\r\n" +
                                       XmitText('0', '1', "E:\\CD\\DISK.ZIP") + "\r\n" +
                                       XmitText('0', '0', "A:CHESS.ZIP"));
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(out, kBanner + host.names() +
                       "Update.\nAdding file.\n"
                       "Update.\nAdding file.\n"
                       "Update.\nUpdating file stats.\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()),
              qxtest::DatabaseBytes(qxtest::Header(kTodayText, kTodayText, 3, 2, 'y'),
                                    {Record("CHESS.ZIP", 2, kTodayText),
                                     Record("DISK.ZIP", 1, kTodayText)}));
}

TEST(Counting, LaterRunAddsToExistingRecordsAndHeader) {
    Host host;
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(
                                     qxtest::Header("04/01/1993", "05/01/1993", 10, 4, 'n'),
                                     {Record("CHESS.ZIP", 9, "05/01/1993"),
                                      Record("chess.zip", 1, "04/02/1993")}));
    qxtest::WriteFile(host.xmit(), XmitText('0', '0', "C:\\CHESS.ZIP") + "\n" +
                                       XmitText('0', '0', "C:\\NEW.ZIP") + "\n");
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(out, kBanner + host.names() + "Update.\nUpdating file stats.\nUpdate.\nAdding file.\n");
    const std::string once = qxtest::DatabaseBytes(
        qxtest::Header("04/01/1993", kTodayText, 12, 4, 'y'),
        {Record("CHESS.ZIP", 10, kTodayText), Record("chess.zip", 1, "04/02/1993"),
         Record("NEW.ZIP", 1, kTodayText)});
    EXPECT_EQ(qxtest::ReadFile(host.db()), once);

    // The list is never emptied: a second run counts it all again.
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(qxtest::ReadFile(host.db()),
              qxtest::DatabaseBytes(qxtest::Header("04/01/1993", kTodayText, 14, 4, 'y'),
                                    {Record("CHESS.ZIP", 11, kTodayText),
                                     Record("chess.zip", 1, "04/02/1993"),
                                     Record("NEW.ZIP", 2, kTodayText)}));
}

TEST(Counting, ListWithoutDownloadsStillRaisesTheFlag) {
    Host host;
    qxtest::WriteFile(host.xmit(), XmitText('1', '0', "C:\\UP.ZIP") + "\n");
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(out, kBanner + host.names());
    EXPECT_EQ(qxtest::ReadFile(host.db()),
              qxtest::DatabaseBytes(qxtest::Header(kTodayText, kTodayText, 0, 0, 'y'), {}));
}

TEST(Counting, CountsNeverWrap) {
    Host host;
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(
                                     qxtest::Header("04/01/1993", "05/01/1993", 4294967290u, 0, 'n'),
                                     {Record("HOT.ZIP", 32700, "05/01/1993")}));
    std::string list;
    for (int i = 0; i < 40000; i++)
        list += XmitText('0', '1', "C:\\HOT.ZIP") + "\r\n";
    qxtest::WriteFile(host.xmit(), list);
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(qxtest::ReadFile(host.db()),
              qxtest::DatabaseBytes(qxtest::Header("04/01/1993", kTodayText, 4294967295u, 40000, 'y'),
                                    {Record("HOT.ZIP", 32767, kTodayText)}));
}

TEST(Counting, EmptyDatabaseIsNewAndShortOneIsRefused) {
    Host host;
    qxtest::WriteFile(host.xmit(), XmitText('0', '0', "C:\\A.ZIP") + "\n");
    qxtest::WriteFile(host.db(), "");
    std::string out;
    ASSERT_EQ(host.Run(out), 0);
    EXPECT_EQ(qxtest::ReadFile(host.db()),
              qxtest::DatabaseBytes(qxtest::Header(kTodayText, kTodayText, 1, 0, 'y'),
                                    {Record("A.ZIP", 1, kTodayText)}));

    qxtest::WriteFile(host.db(), "05/01/1993");
    EXPECT_EQ(host.Run(out), 2);
    EXPECT_EQ(out, kBanner + host.names() + "Cannot read " + host.db() + ".\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), "05/01/1993");
}

// The Env of a run that notes the room asked for each file, and fails every
// read when asked to, as a read of a database larger than memory fails.
class ReserveLog : public EnvWrapper {
public:
    explicit ReserveLog(bool fail_reads) : EnvWrapper(DefaultEnv()), fail_reads_(fail_reads) {}
    Status Reserve(Handle handle, std::uint64_t size) override {
        sizes.push_back(size);
        return EnvWrapper::Reserve(handle, size);
    }
    Status Read(Handle handle, char* buf, std::size_t n, std::size_t& got) override {
        if (fail_reads_)
            return Status::Error(Status::Code::Failed, "no memory");
        return EnvWrapper::Read(handle, buf, n, got);
    }
    std::vector<std::uint64_t> sizes;

private:
    bool fail_reads_;
};

// The new database's file is given the room of the old one while the list is
// counted, but no more than 64 MiB: a database too large to read may not
// fill the disk meanwhile. Nothing is left of the room of an unread one.
TEST(Counting, TheNewDatabaseIsGivenTheOldOnesRoomUpTo64MiB) {
    Host host;
    qxtest::WriteFile(host.xmit(), XmitText('0', '0', "C:\\A.ZIP") + "\n");
    const std::uint64_t kRoom = std::uint64_t{64} << 20;
    const std::string one = qxtest::DatabaseBytes(qxtest::Header("05/01/1993", "05/01/1993", 1, 0, 'n'),
                                                  {qxtest::Record("B.ZIP", 1, "05/01/1993")});
    struct Case {
        std::uint64_t size;  // of the old database, zeros after its record
        bool unreadable;
        std::uint64_t room;
    } cases[] = {
        {one.size(), false, one.size()},
        {kRoom + 1, true, kRoom},
    };
    for (const Case& c : cases) {
        qxtest::WriteFile(host.db(), one);
        std::filesystem::resize_file(host.db(), c.size);
        ReserveLog env(c.unreadable);
        std::ostringstream console;
        EXPECT_EQ(RunCount({env, host.dir.path().c_str(), kToday, console}), c.unreadable ? 2 : 0) << c.size;
        EXPECT_EQ(env.sizes, std::vector<std::uint64_t>{c.room}) << c.size;
        EXPECT_EQ(qxtest::ListDir(host.dir.path()), (std::vector<std::string>{"GT_DWNLD.DBS", "GT_XMIT.LST"}));
    }
}

TEST(Counting, FailuresBeforeCounting) {
    Host host;
    std::string out;
    std::ostringstream console;
    EXPECT_EQ(RunCount({DefaultEnv(), nullptr, kToday, console}), 1);
    EXPECT_EQ(console.str(), kBanner + "Cannot find GTPATH\n");
    console.str("");
    EXPECT_EQ(RunCount({DefaultEnv(), "", kToday, console}), 1);
    EXPECT_EQ(console.str(), kBanner + "Cannot find GTPATH\n");

    // Without a transfer list the database is neither opened nor created.
    EXPECT_EQ(host.Run(out), 2);
    EXPECT_EQ(out, kBanner + host.names() + "Cannot open " + host.xmit() + " for reading.\n");
    EXPECT_FALSE(qxtest::FileExists(host.db()));

    // A database that cannot be opened for update is left alone.
    qxtest::WriteFile(host.xmit(), XmitText('0', '0', "C:\\A.ZIP") + "\n");
    ASSERT_TRUE(qxtest::MakeDir(host.db()));
    EXPECT_EQ(host.Run(out), 2);
    EXPECT_EQ(out, kBanner + host.names() + "Cannot create " + host.db() + ".\n");
}

TEST(Counting, UnreadableListWritesNothing) {
    Host host;
    ASSERT_TRUE(qxtest::MakeDir(host.xmit()));  // opens, but reading fails
    std::string out;
    EXPECT_EQ(host.Run(out), 2);
    EXPECT_EQ(out, kBanner + host.names() + "Cannot read " + host.xmit() + ".\n");
    EXPECT_FALSE(qxtest::FileExists(host.db()));
}

// Downloads are counted a few names behind the reading. Whatever the number of
// downloads and however close together a name comes again, the messages, the
// counts and the order of new records are those of counting line by line.
TEST(Counting, ReadAheadCountsInListOrder) {
    const char* const names[] = {"A.ZIP", "B.ZIP", "C.ZIP", "a.zip"};
    for (int downloads : {0, 1, 7, 15, 16, 17, 40}) {
        Host host;
        std::string list, want = kBanner + host.names();
        std::vector<std::string> order;
        std::map<std::string, int> counts;
        for (int i = 0; i < downloads; i++) {
            // Mostly a few names again and again, every fifth a new one.
            const std::string name = i % 5 == 4 ? "NEW" + std::to_string(i) + ".ZIP"
                                                : names[(i * i) % 4];
            list += XmitText('0', i % 3 ? '0' : '1', "C:\\FILES\\" + name) + "\r\n";
            list += XmitText('1', '0', "C:\\UP\\" + name) + "\r\n";  // not a download
            if (counts[name]++ == 0) {
                order.push_back(name);
                want += "Update.\nAdding file.\n";
            } else {
                want += "Update.\nUpdating file stats.\n";
            }
        }
        qxtest::WriteFile(host.xmit(), list);
        std::string out;
        ASSERT_EQ(host.Run(out), 0);
        EXPECT_EQ(out, want) << downloads << " downloads";
        std::vector<FILCTR_REC> recs;
        for (const std::string& name : order)
            recs.push_back(Record(name.c_str(), counts[name], kTodayText));
        const unsigned cdroms = static_cast<unsigned>((downloads + 2) / 3);
        EXPECT_EQ(qxtest::ReadFile(host.db()),
                  qxtest::DatabaseBytes(qxtest::Header(kTodayText, kTodayText,
                                                       static_cast<unsigned>(downloads), cdroms, 'y'),
                                        recs))
            << downloads << " downloads";
    }
}

// The counter takes the list as blocks of lines, finding line ends,
// separators and carriage returns 64 bytes at a time. Whatever falls on a
// piece's edge, it counts as line by line does: the lines the reader's rules
// give, each through Take.
TEST(Counting, BlocksCountAsLinesDo) {
    auto count = [](const std::string& text, bool blocks, std::string& out) {
        const DateText today = MakeDateText(kToday);
        DbTable table;
        table.Create(NewDBS(today));
        std::ostringstream console;
        Counter counter(table, today, console);
        if (blocks) {
            counter.TakeBlock(text);
        } else {
            std::string rest = text;
            std::erase(rest, '\r');
            std::size_t from = 0;
            for (std::size_t nl; (nl = rest.find('\n', from)) != std::string::npos; from = nl + 1)
                counter.Take(std::string_view(rest).substr(from, nl - from));
            counter.Take(std::string_view(rest).substr(from));
        }
        counter.Finish();
        out = console.str() + std::to_string(counter.newdl) + " " + std::to_string(counter.newcdr);
        return std::string(table.bytes());
    };
    const std::string line = XmitText('0', '0', "C:\\FILES\\CHESS.ZIP");
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"one line without an end", line},
        {"a CR inside a line", XmitText('0', '0', "C:\\FI\rLES\\CH\rESS.ZIP") + "\r\n"},
        {"two CRs before the end", line + "\r\r\n" + line + "\n"},
        {"a CR alone at the end", line + "\n\r"},
        {"no separator, a colon", XmitText('0', '0', "A:CHESS.ZIP") + "\r\n" + XmitText('0', '1', "NOPATH.ZIP")},
        {"separator before the name field", "\\23456789 0 0 X.ZIP\r\n"},
        {"zero bytes", XmitText('0', '0', std::string("C:\\A\0B.ZIP", 10)) + "\r\n"},
        {"a long path", XmitText('0', '0', "C:\\" + std::string(150, 'D') + "\\DEEP.ZIP") + "\r\n"},
        {"a long path without separator", XmitText('0', '0', std::string(150, 'D') + "NAME.ZIP") + "\r\n"},
        {"long names", XmitText('0', '0', "C:\\VERYLONGNAME.ZIP") + "\r\n" + XmitText('0', '0', "/x/ABCDEFGHIJKL")},
        {"short lines", "\n\r\n0\n" + line.substr(0, 13) + "\n" + line.substr(0, 14) + "\r\n"},
    };
    // Every byte of a line, its separators, its CR and its LF in turn on a
    // piece's edge, with lines of several lengths.
    for (std::size_t shift = 0; shift < 70; shift++) {
        std::string text(shift, 'x');
        text += '\n';
        for (int i = 0; i < 6; i++) {
            const std::string path = "C:\\" + std::string(i * 7, 'D') + "\\N" + std::to_string(i) + ".ZIP";
            text += XmitText('0', i % 2 ? '1' : '0', path) + (i % 3 ? "\r\n" : "\n");
        }
        cases.emplace_back("shift " + std::to_string(shift), text);
        text.insert(text.size() / 2, "\r");
        cases.emplace_back("stray CR, shift " + std::to_string(shift), text);
    }
    for (const auto& [what, text] : cases) {
        std::string by_lines, by_blocks;
        EXPECT_EQ(count(text, true, by_blocks), count(text, false, by_lines)) << what;
        EXPECT_EQ(by_blocks, by_lines) << what;
    }
}

// The program reads the list on a thread of its own, which cuts one block
// of lines in three and hands the others to a second cutting thread, and
// counts the downloads a few chunks behind, block after block. Over a list
// of many blocks, with names new and old in every one, a line longer than a
// block and a last line without its end, its messages and its database are
// those of the counter taking the lines one after the other.
TEST(Counting, ReadingThreadCountsAsOneThreadDoes) {
    Host host;
    std::string list;
    for (int i = 0; i < 40000; i++) {
        const int name = (i * 7919) % (i % 3 ? 50 : 20000);  // a few popular names and many rare ones
        const std::string dir = i == 20000 ? "C:\\" + std::string(100000, 'D') : "C:\\FILES";
        list += XmitText(i % 11 ? '0' : '1', i % 13 ? '0' : '1', dir + "\\F" + std::to_string(name) + ".ZIP");
        if (i + 1 < 40000)
            list += i % 5 ? "\r\n" : "\n";
    }
    qxtest::WriteFile(host.xmit(), list);
    std::string out;
    ASSERT_EQ(host.Run(out), 0);

    const DateText today = MakeDateText(kToday);
    DbTable table;
    table.Create(NewDBS(today));
    std::ostringstream console;
    Counter counter(table, today, console);
    counter.TakeBlock(list);
    counter.Finish();
    FILCTR_HED hed = table.header();
    hed.num_fildls = static_cast<std::uint32_t>(counter.newdl);
    hed.num_cdroms = static_cast<std::uint32_t>(counter.newcdr);
    table.SetHeader(hed);
    EXPECT_EQ(out, kBanner + host.names() + console.str());
    EXPECT_EQ(qxtest::ReadFile(host.db()), table.bytes());
}
