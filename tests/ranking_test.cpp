/*
 * Checks the ranking program from its parts up to whole runs inside the test process. The table
 * tests feed counts in file order and look at which ten records stay, in which slots, and in what
 * order the page lists them. The reader tests put real files behind DbReader, where the header has
 * to be read before the records, and use FaultEnv to tell a failed read from the end of the file.
 * The run tests call RunRanks with a scratch directory and a string stream, then compare status,
 * console text, bulletin and database byte for byte.
 */
#include "runs.h"
#include "ranking.h"

#include <sstream>

#include <gtest/gtest.h>

#include "bulletin.h"
#include "dbreader.h"
#include "faultenv.h"
#include "pagerows.h"
#include "platform.h"
#include "testutil.h"
#include "toptable.h"

using namespace qx;
using qxtest::Record;

namespace {

// A fixed date is handed to each run, so no result depends on the day of the test.
const CivilDate kToday{1993, 5, 6};
const std::string kBanner = "QXRANKS by Quillandrex\nBeta version 1. Released 5/6/93\n";

// Gives the whole fixed-width field with its trailing spaces, so expected names must be padded to
// 12 characters: "F10.ZIP" is followed by five spaces.
std::string Name(const FILCTR_REC& rec) {
    return std::string(rec.fil_name.data(), rec.fil_name.size());
}

// Records named F<i>.ZIP with the given counts, in file order.
std::vector<FILCTR_REC> Counted(const std::vector<int>& counts) {
    // The number in the name is the record's place in the file, which is what tells records with
    // equal counts apart later.
    std::vector<FILCTR_REC> recs;
    for (std::size_t i = 0; i < counts.size(); i++)
        recs.push_back(Record(("F" + std::to_string(i) + ".ZIP").c_str(), counts[i], "05/01/1993"));
    return recs;
}

// The counts the page lists, in its order.
std::vector<int> Listed(const TopTen& top) {
    // Goes through BuildPage, so it covers the sort and the leaving out of unused entries as well
    // as the choice of records. The empty header and name do not matter, as only the rows are
    // read.
    std::vector<int> counts;
    for (const PageRow& row : BuildPage(top, FILCTR_HED{}, "").rows)
        counts.push_back(row.count);
    return counts;
}

// Builds the table directly, without the rules for entering it. Entries beyond the given counts
// stay empty, and there must be no more than kTopSize counts, since the index is not checked.
TopTable Table(const std::vector<int>& counts) {
    TopTable dbrec(kTopSize);
    for (std::size_t x = 0; x < counts.size(); x++)
        dbrec[x] = Record("X.ZIP", counts[x], "05/01/1993");
    return dbrec;
}

struct Host {
    qxtest::TempDir dir;
    std::string db() const { return dir.File("GT_DWNLD.DBS"); }
    std::string bull() const { return dir.File("BULL.TXT"); }

    // Runs the program's logic in this process. Each call has its own stream and replaces the text
    // in out, so output from an earlier run never mixes in.
    int Run(const std::vector<std::string>& args, std::string& out) const {
        std::ostringstream console;
        int status = RunRanks({DefaultEnv(), dir.path().c_str(), kToday, console}, args);
        out = console.str();
        return status;
    }
};

}  // namespace

TEST(TopTen, FindLeastTakesTheLowestIndexAmongEqualCounts) {
    // The least count, 3, stands at indexes 1, 3 and 5, and the first of them is the answer. This
    // choice decides which of several tied records is replaced next.
    EXPECT_EQ(FindLeast(Table({5, 3, 4, 3, 9, 3, 7, 8, 6, 5})), 1);
    EXPECT_EQ(FindLeast(Table({5, 5, 5, 5, 5, 5, 5, 5, 5, 5})), 0);
    EXPECT_EQ(FindLeast(Table({5, 5, 5, 5, 5, 5, 5, 5, 5, 4})), 9);
    EXPECT_EQ(FindLeast(Table({1, 2, 3, 4, 5, 6, 7, 8, 9, -1})), 9);  // signed counts
}

TEST(TopTen, SelectionRules) {
    // With 1 to 12 in rising order the first ten fill the table, then 11 replaces 1 and 12
    // replaces 2, leaving 3 to 12. In falling order 2 and 1 come last and cannot beat the 3, so
    // the result is the same.
    struct Case {
        std::vector<int> counts;  // in file order
        std::vector<int> listed;  // as the page lists them
    } cases[] = {
        {{}, {}},
        {{2, 7, 4}, {7, 4, 2}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3}},
        {{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3}},
        // An eleventh 9 replaces the smallest, 4.
        {{5, 6, 7, 4, 8, 10, 11, 12, 13, 14, 9}, {14, 13, 12, 11, 10, 9, 8, 7, 6, 5}},
        // Negative counts enter a table of ten and are outbid by anything higher.
        {{-5, -4, -3, -2, -1, -6, -7, -8, -9, -10, 0}, {0, -1, -2, -3, -4, -5, -6, -7, -8, -9}},
    };
    for (const Case& c : cases) {
        TopTen top = qxtest::Filled(Counted(c.counts));
        EXPECT_EQ(Listed(top), c.listed) << ::testing::PrintToString(c.counts);
    }
}

TEST(TopTen, EqualCountDoesNotEnter) {
    // Eleven records, all 5: the first ten of the file stay.
    TopTen top = qxtest::Filled(Counted({5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
    for (int x = 0; x < 10; x++)
        EXPECT_EQ(Name(top.dbrec[x]), "F" + std::to_string(x) + ".ZIP      ");
    // The eleventh record was turned away, so the number of entries stays at ten.
    EXPECT_EQ(top.dbcnt, 10);

    // Several share the smallest count: the lowest index is replaced, then the next.
    top = qxtest::Filled(Counted({3, 9, 3, 9, 3, 9, 9, 9, 9, 9, 4, 4}));
    // The 3s stand at indexes 0, 2 and 4. The first 4 of the file, F10, replaces index 0 and the
    // second, F11, replaces index 2. F4 is left as the only 3, so least must now point to index 4.
    EXPECT_EQ(Name(top.dbrec[0]), "F10.ZIP     ");
    EXPECT_EQ(Name(top.dbrec[2]), "F11.ZIP     ");
    EXPECT_EQ(Name(top.dbrec[4]), "F4.ZIP      ");
    EXPECT_EQ(top.least, 4);
}

TEST(TopTen, ExchangeSortIsNotStable) {
    // The 2 at index 2 changes places with index 0, which carries the first 1 behind the second. A
    // stable sort would give 2, 0, 1. The page order of tied files depends on this, so another
    // sort algorithm would change the bulletins.
    TopOrder order = SortByCount(Table({1, 1, 2}));
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 3), (std::vector<int>{2, 1, 0}));

    // Sorted, the counts are 9, 6, 5, 5, 4, 3, 3, 2, 1, 1. Here the tied pairs come out in index
    // order (4 and 8, 0 and 9, 1 and 3), so this row checks the exact exchanges and not simply
    // that ties are reversed.
    order = SortByCount(Table({3, 1, 4, 1, 5, 9, 2, 6, 5, 3}));
    EXPECT_EQ(order, (TopOrder{5, 7, 4, 8, 2, 0, 9, 6, 1, 3}));

    // Empty entries count 0 and so come before negative counts.
    order = SortByCount(Table({-1, 2}));
    // The order lists indexes, not counts: index 1 with the 2 leads, the eight empty entries
    // follow, and index 0 with the -1 ends up last.
    EXPECT_EQ(order[0], 1);
    EXPECT_NE(order[1], 0);
    EXPECT_EQ(order[9], 0);
}

TEST(Options, CommandLineTable) {
    // The directory name has a dot of its own, as has D.X below, so switching from DBS to TOT must
    // change the end of the path and not the first dot it meets.
    const std::string host = JoinPath("C.BBS", "GT_DWNLD.DBS");
    const std::string tot = JoinPath("C.BBS", "GT_DWNLD.TOT");
    // The longest name and directory that are accepted. The cases below add one character to each
    // to reach the two errors.
    const std::string name47(47, 'N');
    const std::string dir50(50, 'D');
    // An option is known by its first character, in lower case, and its value starts at the third,
    // whatever the second is: "a=NODE2" works like "a:NODE2", and "nXTHE BOARD" gives "THE BOARD".
    // A bare "a" or "n" gives an empty value. A repeated "n" takes the last value, unknown words
    // are passed over, and more than four arguments give Usage.
    struct Case {
        std::vector<std::string> argv;
        ArgsResult result;
        std::string gtdlmt, gtdldb, bbsname;
    } cases[] = {
        {{"BULL.TXT"}, ArgsResult::Ok, "BULL.TXT", host, ""},
        {{"BULL.TXT", "t"}, ArgsResult::Ok, "BULL.TXT", tot, ""},
        {{"BULL.TXT", "tx"}, ArgsResult::Ok, "BULL.TXT", tot, ""},
        {{"BULL.TXT", "total"}, ArgsResult::Ok, "BULL.TXT", tot, ""},
        {{"BULL.TXT", "t", "t"}, ArgsResult::Ok, "BULL.TXT", tot, ""},
        {{"BULL.TXT", "T"}, ArgsResult::Ok, "BULL.TXT", host, ""},
        {{"BULL.TXT", "/t"}, ArgsResult::Ok, "BULL.TXT", host, ""},
        {{"t"}, ArgsResult::Ok, "t", host, ""},
        {{"BULL.TXT", "a:D.X/NODE2", "t"}, ArgsResult::Ok, "BULL.TXT",
         JoinPath("D.X/NODE2", "GT_DWNLD.TOT"), ""},
        {{"BULL.TXT", "t", "a:D.X/NODE2"}, ArgsResult::Ok, "BULL.TXT",
         JoinPath("D.X/NODE2", "GT_DWNLD.DBS"), ""},
        {{"BULL.TXT", "a=NODE2"}, ArgsResult::Ok, "BULL.TXT", JoinPath("NODE2", "GT_DWNLD.DBS"), ""},
        {{"BULL.TXT", "a"}, ArgsResult::Ok, "BULL.TXT", JoinPath("", "GT_DWNLD.DBS"), ""},
        {{"BULL.TXT", "A:NODE2"}, ArgsResult::Ok, "BULL.TXT", host, ""},
        {{"BULL.TXT", "/a:NODE2"}, ArgsResult::Ok, "BULL.TXT", host, ""},
        {{"BULL.TXT", "n:THE BOARD"}, ArgsResult::Ok, "BULL.TXT", host, "THE BOARD"},
        {{"BULL.TXT", "nXTHE BOARD"}, ArgsResult::Ok, "BULL.TXT", host, "THE BOARD"},
        {{"BULL.TXT", "n:A", "n:B"}, ArgsResult::Ok, "BULL.TXT", host, "B"},
        {{"BULL.TXT", "n:"}, ArgsResult::Ok, "BULL.TXT", host, ""},
        {{"BULL.TXT", "n"}, ArgsResult::Ok, "BULL.TXT", host, ""},
        {{"BULL.TXT", "/n:BOARD"}, ArgsResult::Ok, "BULL.TXT", host, ""},
        {{"BULL.TXT", "N:BOARD"}, ArgsResult::Ok, "BULL.TXT", host, ""},
        {{"BULL.TXT", "", "x", "n:B"}, ArgsResult::Ok, "BULL.TXT", host, "B"},
        {{"BULL.TXT", "n:" + name47}, ArgsResult::Ok, "BULL.TXT", host, name47},
        {{"BULL.TXT", "n:" + name47 + "N"}, ArgsResult::NameTooLong, "", "", ""},
        {{"BULL.TXT", "a:" + dir50}, ArgsResult::Ok, "BULL.TXT", JoinPath(dir50, "GT_DWNLD.DBS"), ""},
        {{"BULL.TXT", "a:" + dir50 + "D"}, ArgsResult::PathTooLong, "", "", ""},
        // The bulletin path has no limit of its own.
        {{std::string(300, 'B')}, ArgsResult::Ok, std::string(300, 'B'), host, ""},
        {{}, ArgsResult::Usage, "", "", ""},
        {{"B", "t", "t", "t"}, ArgsResult::Ok, "B", tot, ""},
        {{"B", "t", "t", "t", "t"}, ArgsResult::Usage, "", "", ""},
    };
    for (const Case& c : cases) {
        RanksArgs args;
        // ParseArgs expects the caller to have put the host's database path here. It is kept,
        // turned into the totals path or replaced, depending on the options.
        args.gtdldb = host;
        const std::string label = ::testing::PrintToString(c.argv);
        ASSERT_EQ(ParseArgs(c.argv, args), c.result) << label;
        // After an error the fields of args are not compared, which is why those rows leave them
        // empty.
        if (c.result != ArgsResult::Ok)
            continue;
        EXPECT_EQ(args.gtdlmt, c.gtdlmt) << label;
        EXPECT_EQ(args.gtdldb, c.gtdldb) << label;
        EXPECT_EQ(args.bbsname, c.bbsname) << label;
    }
}

TEST(DbReader, ReadsHeaderThenRecordsAcrossTheBuffer) {
    qxtest::TempDir dir;
    // The values are large and the counts below run from -3000 to 2999, so a mistake in byte
    // order, width or sign would show.
    const FILCTR_HED hed = qxtest::Header("04/01/1993", "05/06/1993", 123456789u, 42, 'y');
    std::vector<FILCTR_REC> recs;
    for (int i = 0; i < 6000; i++)  // 144 kB: records straddle the 64 kB reads
        recs.push_back(Record(("R" + std::to_string(i)).c_str(), i - 3000, "05/01/1993"));
    // The tail is one byte short of a 24-byte record. It must neither be returned as a record nor
    // be reported as a read error.
    qxtest::WriteFile(dir.File("db"), qxtest::DatabaseBytes(hed, recs) + "tail of 23 bytes.......");

    File file;
    ASSERT_TRUE(OpenFile(DefaultEnv(), dir.File("db"), OpenMode::Read, file).ok());
    // The header has to be taken first, because the records follow it directly. After its 29
    // bytes, 2729 records reach byte 65525, so the next one has 11 bytes in the first 64 kB and
    // the rest in the second.
    DbReader reader(file);
    FILCTR_HED got;
    ASSERT_TRUE(reader.ReadHeader(got));
    EXPECT_EQ(got.start_date, hed.start_date);
    EXPECT_EQ(got.num_fildls, hed.num_fildls);
    EXPECT_EQ(got.update, 'y');
    FILCTR_REC rec;
    std::size_t n = 0;
    while (reader.Next(rec)) {
        // Stops the test before recs is indexed past its end, should the reader return too many
        // records.
        ASSERT_LT(n, recs.size());
        EXPECT_EQ(rec.fil_name, recs[n].fil_name);
        EXPECT_EQ(rec.fil_cnt, recs[n].fil_cnt);
        n++;
    }
    EXPECT_EQ(n, recs.size());
    EXPECT_FALSE(reader.failed());

    // The same records many at a time, whole ones only.
    File again;
    ASSERT_TRUE(OpenFile(DefaultEnv(), dir.File("db"), OpenMode::Read, again).ok());
    DbReader runs(again);
    ASSERT_TRUE(runs.ReadHeader(got));
    n = 0;
    std::size_t count = 0, calls = 0;
    // A null pointer ends the loop, both at the end of the file and on an error, which is why
    // failed() is asked afterwards. Each run is used before the next call is made.
    while (const char* bytes = runs.NextRecords(count)) {
        ASSERT_GT(count, 0u);
        // The index i starts again with each run while n goes on through the whole file, so a
        // record lost or repeated between two runs shifts all later comparisons.
        for (std::size_t i = 0; i < count; i++, n++) {
            ASSERT_LT(n, recs.size());
            EXPECT_EQ(DecodeRec(bytes + i * kRecSize).fil_name, recs[n].fil_name);
        }
        calls++;
    }
    EXPECT_EQ(n, recs.size());
    // More than one run is needed for the test to mean anything, since a single run would not
    // cross the edge of a read.
    EXPECT_GT(calls, 1u);
    EXPECT_FALSE(runs.failed());
}

// The scan passes most records over on their count alone; the table it
// leaves is the one that taking every record in turn gives, ties included.
TEST(DbReader, ScanTopTenGivesTheTableOfEveryRecordInTurn) {
    qxtest::TempDir dir;
    std::vector<int> counts;
    // The ordinary counts lie between -300 and 310 and repeat every 611 records. Nine records, at
    // 999, 1999 and so on up to 8999, get 20000 more. They leave one place for a count tied many
    // times over, so the tie rule decides it, and the last record of the file has to enter as
    // well.
    for (int i = 0; i < 9000; i++)  // rising and falling, with many ties, across several reads
        counts.push_back((i * 7919) % 611 - 300 + (i % 1000 == 999 ? 20000 : 0));
    const std::vector<FILCTR_REC> recs = Counted(counts);
    qxtest::WriteFile(dir.File("db"),
                      qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 1, 1, 'y'), recs));
    File file;
    ASSERT_TRUE(OpenFile(DefaultEnv(), dir.File("db"), OpenMode::Read, file).ok());
    DbReader reader(file);
    FILCTR_HED hed;
    ASSERT_TRUE(reader.ReadHeader(hed));
    TopTen top;
    ASSERT_TRUE(ScanTopTen(reader, top));

    // The reference table is filled record by record. The two are compared slot by slot, because
    // the slot a record holds also affects the order of ties on the page.
    const TopTen want = qxtest::Filled(recs);
    EXPECT_EQ(top.dbcnt, want.dbcnt);
    EXPECT_EQ(top.least, want.least);
    for (std::size_t x = 0; x < kTopSize; x++) {
        EXPECT_EQ(Name(top.dbrec[x]), Name(want.dbrec[x])) << x;
        EXPECT_EQ(top.dbrec[x].fil_cnt, want.dbrec[x].fil_cnt) << x;
    }

    // A read that fails after the first is told from the end of the file.
    qxtest::FaultEnv env;
    // The first read delivers the header and the first records, so ReadHeader succeeds and the
    // fault comes in the middle of the scan. By then the table may hold entries, and the false
    // result tells the caller not to publish them.
    env.FailAt(qxtest::Call::Read, 2);
    File failing;
    ASSERT_TRUE(OpenFile(env, dir.File("db"), OpenMode::Read, failing).ok());
    DbReader broken(failing);
    ASSERT_TRUE(broken.ReadHeader(hed));
    TopTen partial;
    EXPECT_FALSE(ScanTopTen(broken, partial));
}

TEST(DbReader, ShortFileAndReadError) {
    qxtest::TempDir dir;
    FILCTR_HED hed;
    FILCTR_REC rec;
    // All three sizes are below the 29 bytes of a header. ReadHeader refuses them, but failed()
    // stays false because the file just ended.
    for (std::size_t size : {0, 1, 28}) {
        qxtest::WriteFile(dir.File("db"), std::string(size, 'y'));
        File file;
        ASSERT_TRUE(OpenFile(DefaultEnv(), dir.File("db"), OpenMode::Read, file).ok());
        DbReader reader(file);
        EXPECT_FALSE(reader.ReadHeader(hed)) << size;
        EXPECT_FALSE(reader.failed()) << size;
    }

    // A whole header and a record that lacks its last byte: the header is read, and then Next
    // reports the end without an error.
    qxtest::WriteFile(dir.File("db"), std::string(29 + 23, 'y'));
    File file;
    ASSERT_TRUE(OpenFile(DefaultEnv(), dir.File("db"), OpenMode::Read, file).ok());
    DbReader reader(file);
    EXPECT_TRUE(reader.ReadHeader(hed));
    EXPECT_FALSE(reader.Next(rec));
    EXPECT_FALSE(reader.failed());

    // A read that fails is told from the end of the file.
    qxtest::FaultEnv env;
    env.FailAt(qxtest::Call::Read, 1);
    File failing;
    ASSERT_TRUE(OpenFile(env, dir.File("db"), OpenMode::Read, failing).ok());
    DbReader broken(failing);
    // ReadHeader gives the same false as for a short file, so only failed() shows that the disk
    // and not the file's length was the cause.
    EXPECT_FALSE(broken.ReadHeader(hed));
    EXPECT_TRUE(broken.failed());
}

TEST(RanksRun, PublishesThenMarks) {
    Host host;
    const std::vector<FILCTR_REC> recs = {Record("EDITOR.ZIP", 42, "05/05/1993"),
                                          Record("CHESS.ZIP", 117, "05/04/1993")};
    const std::string before =
        qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 159, 12, 'y'), recs);
    qxtest::WriteFile(host.db(), before);

    std::string out;
    ASSERT_EQ(host.Run({host.bull(), "n:THE BOARD"}, out), 0);
    EXPECT_EQ(out, kBanner);
    // Byte 28 is the update flag at the end of the header. Comparing the whole file shows that
    // marking leaves the records and the other header fields alone.
    std::string after = before;
    after[28] = 'n';
    EXPECT_EQ(qxtest::ReadFile(host.db()), after);

    EXPECT_EQ(qxtest::ReadFile(host.bull()), qxtest::Cp437(qxtest::kExamplePage));

    // Published once: the gate holds and the bulletin stays as it is.
    qxtest::WriteFile(host.bull(), "earlier bulletin");
    EXPECT_EQ(host.Run({host.bull()}, out), 2);
    EXPECT_EQ(out, kBanner + "No new downloads, bulletin does not need updating.\n");
    EXPECT_EQ(qxtest::ReadFile(host.bull()), "earlier bulletin");
    EXPECT_EQ(qxtest::ReadFile(host.db()), after);

    // Any flag but 'n' means a bulletin is due.
    after[28] = 'Y';
    qxtest::WriteFile(host.db(), after);
    // The flag is compared with 'n' exactly, so 'Y' passes the gate, and after publishing it
    // becomes a lower-case 'n'.
    EXPECT_EQ(host.Run({host.bull()}, out), 0);
    EXPECT_EQ(qxtest::ReadFile(host.db())[28], 'n');
}

// The gate comes before the page: with the flag 'n' the bulletin's path is
// never opened, so a page that could not be written (its directory is
// missing) still gets the answer that nothing is new, and no lock file.
TEST(RanksRun, GateComesBeforeThePage) {
    Host host;
    const std::string before = qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 159, 12, 'n'),
                                                     {Record("CHESS.ZIP", 117, "05/04/1993")});
    qxtest::WriteFile(host.db(), before);
    std::string out;
    // If the page were opened first, this run would end with "Cannot create bulletin file."
    // instead.
    EXPECT_EQ(host.Run({host.dir.File("missing/BULL.TXT")}, out), 2);
    EXPECT_EQ(out, kBanner + "No new downloads, bulletin does not need updating.\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);

    // A page the run could write: neither it nor its lock is made.
    EXPECT_EQ(host.Run({host.bull()}, out), 2);
    EXPECT_FALSE(qxtest::FileExists(host.bull()));
    EXPECT_FALSE(qxtest::FileExists(host.bull() + ".qx-locked"));
}

TEST(RanksRun, ListsANameThatBeginsWithAZeroByte) {
    // A name that some other writer stored with a zero byte first is a
    // record like any other: listed in its place, the zero byte as '?', and
    // the files below it follow.
    Host host;
    FILCTR_REC zero = Record("", 50, "05/03/1993");
    // The length is given because a string made from the literal alone would end at the zero byte.
    // For the same reason the name is set here and not through Record.
    zero.fil_name = MakeFileName(std::string("\0ZERO.ZIP", 9));
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 159, 12, 'y'),
                                                       {Record("EDITOR.ZIP", 42, "05/05/1993"), zero,
                                                        Record("CHESS.ZIP", 117, "05/04/1993")}));
    std::string out;
    ASSERT_EQ(host.Run({host.bull(), "n:THE BOARD"}, out), 0);
    EXPECT_EQ(out, kBanner);
    std::string expected = qxtest::Cp437(qxtest::kExamplePage);
    // The space after \xB3 ends the hexadecimal escape; a letter from A to F straight after it
    // would be taken as part of the number. \xB3 is the vertical bar of the page in code page 437.
    const std::size_t editor = expected.find("     \xB3 EDITOR.ZIP");
    ASSERT_NE(editor, std::string::npos);
    // The count 50 belongs between 117 and 42, so the row goes in just before EDITOR.ZIP. The
    // header total is still 159, so the rest of the example page holds unchanged. The row ends in
    // CR LF like the others.
    expected.insert(editor, "     \xB3 ?ZERO.ZIP     \xB3    50 \xB3                    05/03/1993  \xB3\r\n");
    EXPECT_EQ(qxtest::ReadFile(host.bull()), expected);
}

TEST(RanksRun, BulletinThatCannotBeWrittenLeavesTheDatabaseUnmarked) {
    Host host;
    const std::string before = qxtest::DatabaseBytes(
        qxtest::Header("04/01/1993", "05/06/1993", 1, 0, 'y'), {Record("A.ZIP", 1, "05/06/1993")});
    qxtest::WriteFile(host.db(), before);
    ASSERT_TRUE(qxtest::MakeDir(host.bull()));

    // A directory in place of the file and a missing parent directory must give the same message,
    // and neither may clear the flag: the downloads would then count as published without a
    // bulletin.
    for (const std::string& bull : {host.bull(), host.dir.File("missing/BULL.TXT")}) {
        std::string out;
        EXPECT_EQ(host.Run({bull}, out), 2) << bull;
        EXPECT_EQ(out, kBanner + "Cannot create bulletin file.\n\n");
        EXPECT_EQ(qxtest::ReadFile(host.db()), before) << bull;
    }

    // The next run can still publish.
    std::string out;
    // The database still says 'y', so another path succeeds with no new count in between.
    EXPECT_EQ(host.Run({host.dir.File("OTHER.TXT")}, out), 0);
    EXPECT_TRUE(qxtest::FileExists(host.dir.File("OTHER.TXT")));
}

TEST(RanksRun, Failures) {
    Host host;
    std::string out;
    std::ostringstream console;

    // GTPATH comes before the arguments are looked at.
    EXPECT_EQ(RunRanks({DefaultEnv(), nullptr, kToday, console}, {}), 1);
    EXPECT_EQ(console.str(), kBanner + "Cannot find GTPATH\n");
    // The stream is shared by these two calls and has to be emptied, or the second comparison
    // would find the text of both.
    console.str("");
    EXPECT_EQ(RunRanks({DefaultEnv(), "", kToday, console}, {"BULL.TXT", "a:NODE2"}), 1);
    EXPECT_EQ(console.str(), kBanner + "Cannot find GTPATH\n");

    const std::string usage =
        "QXBULLT <bulletin name> </n:BBS name> </a:alt path> </t>\n"
        "Full path name for bulletin (max 50 chars).\n"
        "/n:Name of bbs max length 46 bytes (optional).\n"
        "/a:Path name of alternate node (optional).\n"
        "/t to indicate to use total database.\n";
    EXPECT_EQ(host.Run({}, out), 0);
    EXPECT_EQ(out, kBanner + usage);
    // Five arguments are one too many and get the same answer as none, with status 0.
    EXPECT_EQ(host.Run({"1", "2", "3", "4", "5"}, out), 0);
    EXPECT_EQ(out, kBanner + usage);
    EXPECT_EQ(host.Run({host.bull(), "a:" + std::string(51, 'D')}, out), 0);
    EXPECT_EQ(out, kBanner + "Path name too long.\n");
    EXPECT_EQ(host.Run({host.bull(), "n:" + std::string(48, 'N')}, out), 0);
    EXPECT_EQ(out, kBanner + "BBS name too long.\n");

    // No database: it is not created.
    EXPECT_EQ(host.Run({host.bull()}, out), 2);
    EXPECT_EQ(out, kBanner + "Cannot open " + host.db() + ".\n");
    EXPECT_FALSE(qxtest::FileExists(host.db()));
    // The "t" changes the path before the file is opened, so the message names the totals.
    EXPECT_EQ(host.Run({host.bull(), "t"}, out), 2);
    EXPECT_EQ(out, kBanner + "Cannot open " + host.dir.File("GT_DWNLD.TOT") + ".\n");

    // Shorter than a header: refused, nothing written.
    for (std::size_t size : {0, 1, 28}) {
        // The bytes are all 'y', so nothing in them could be mistaken for the 'n' that means
        // nothing is new. The file must come back unchanged, without being lengthened to a full
        // header.
        const std::string shortdb(size, 'y');
        qxtest::WriteFile(host.db(), shortdb);
        EXPECT_EQ(host.Run({host.bull()}, out), 2);
        EXPECT_EQ(out, kBanner + "Cannot read " + host.db() + ".\n");
        EXPECT_EQ(qxtest::ReadFile(host.db()), shortdb);
    }
    // Checked once at the end, so it covers every failed run above that was given this bulletin
    // path.
    EXPECT_FALSE(qxtest::FileExists(host.bull()));
}
