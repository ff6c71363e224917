// qxdb's edits, run in-process on scratch directories with a fixed date.
#include "editing.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "faultenv.h"
#include "qxdb_util.h"
#include "replacement.h"
#include "testutil.h"

using namespace qx;
using qxtest::DatabaseBytes;
using qxtest::Header;
using qxtest::Record;

namespace {

using Host = qxtest::DbHost;
using Result = qxtest::DbResult;

// The counts in kRecs add up to 209, under the 300 given here as num_fildls, so an edit that stays
// within it leaves this header alone but for the update flag. The flag starts as 'n', which makes
// a switch to 'y' visible in a comparison of the whole file.
const FILCTR_HED kHed = Header("04/01/1993", "05/06/1993", 300, 7, 'n');

// The order is the stored order, and whole files are compared, so it matters. Records 3 and 4
// differ in case alone, which tells a pattern from an exact name. Record 5 has a date that sorts
// last as text but is the earliest as a date. The numbers at the right count from 1, while Without
// and want[] count from 0.
const std::vector<FILCTR_REC> kRecs = {
    Record("CHESS.ZIP", 117, "05/04/1993"),   // 1
    Record("EDITOR.ZIP", 42, "05/05/1993"),   // 2
    Record("MAIL.QWK", 12, "05/06/1993"),     // 3
    Record("mail.qwk", 3, "05/01/1993"),      // 4
    Record("DOOM.ZIP", 35, "12/31/1992"),     // 5
};

// Builds the bytes a database should have, from kHed and the given records. Tests use it both for
// the file they start from and for the one they expect; passing 'y' states that the edit marked
// the file as changed, the default 'n' that it did not.
std::string Db(const std::vector<FILCTR_REC>& recs, char update = 'n') {
    FILCTR_HED hed = kHed;
    hed.update = update;
    return DatabaseBytes(hed, recs);
}

// The indexes in gone count from 0, must be in ascending order and must lie within recs. They are
// erased from the last to the first, so that an erasure does not shift those still to come: for
// {2, 3} index 3 goes first and index 2 still names the same record. The caller's list is a copy
// and stays whole.
std::vector<FILCTR_REC> Without(std::vector<FILCTR_REC> recs, std::initializer_list<std::size_t> gone) {
    for (auto at = gone.end(); at != gone.begin();) {
        --at;
        recs.erase(recs.begin() + static_cast<long>(*at));
    }
    return recs;
}

}  // namespace

TEST(QxdbRemove, NamesAndPatterns) {
    Host host;
    qxtest::WriteFile(host.db(), Db(kRecs));
    qxtest::SetMode(host.db(), 0640);
    // The mode is read back rather than compared with 0640, since a system without POSIX
    // permission bits may report another one. What counts is that the database has the same
    // permissions after the edit as before it.
    const auto mode = std::filesystem::status(host.db()).permissions();

    // A pattern matches without regard to case; the header stays but for
    // the flag, now 'y'.
    Result run = host.Run({"remove", "Mail.*"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "removed MAIL.QWK (count 12)\nremoved mail.qwk (count 3)\n");
    // Indexes 2 and 3 are MAIL.QWK and mail.qwk, both matched by "Mail.*". The header's total
    // stays 300 although 15 downloads went with the records, so removing a record does not lower
    // it.
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db(Without(kRecs, {2, 3}), 'y'));
    EXPECT_EQ(std::filesystem::status(host.db()).permissions(), mode);

    // A name matches byte for byte, every record of it; a name that matches
    // nothing is told, and what did match is still removed.
    std::vector<FILCTR_REC> twice = kRecs;
    // The second CHESS.ZIP goes at the end, apart from the first, so the run has to look through
    // the whole list. With both gone, what is left equals kRecs without index 0.
    twice.push_back(Record("CHESS.ZIP", 9, "05/06/1993"));
    qxtest::WriteFile(host.db(), Db(twice));
    run = host.Run({"remove", "CHESS.ZIP", "chess.zip", "NONE*"});
    // Status 1 reports the two arguments that matched nothing, even though two records were
    // removed and written. The messages come in the order of the arguments.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "removed CHESS.ZIP (count 117)\nremoved CHESS.ZIP (count 9)\n");
    EXPECT_EQ(run.err, "qxdb: chess.zip: matches nothing in " + host.db() + "\nqxdb: NONE*: matches nothing in " +
                           host.db() + "\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db(Without(kRecs, {0}), 'y'));

    // Nothing matched: nothing written, the flag as it was.
    const std::string before = Db(kRecs);
    qxtest::WriteFile(host.db(), before);
    run = host.Run({"remove", "X.ZIP"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The file still carries 'n', so this comparison would also catch a run that rewrote the same
    // records and set the flag.
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);

    run = host.Run({"remove", "--dry-run", "*.ZIP"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "removed CHESS.ZIP (count 117)\nremoved EDITOR.ZIP (count 42)\nremoved DOOM.ZIP (count 35)\n"
                       "dry run: nothing written\n");
    // The dry run prints the same lines as a real removal and ends with status 0, so just the last
    // line of output and the untouched file tell the two apart.
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);
}

TEST(QxdbRename, PlainAndMerged) {
    Host host;
    qxtest::WriteFile(host.db(), Db(kRecs));
    Result run = host.Run({"rename", "EDITOR.ZIP", "EDIT2.ZIP"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "renamed EDITOR.ZIP to EDIT2.ZIP\n");
    std::vector<FILCTR_REC> want = kRecs;
    // A plain rename changes the name field alone: the record keeps its place, its count of 42 and
    // its date.
    want[1].fil_name = MakeFileName("EDIT2.ZIP");
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db(want, 'y'));

    // Onto a name in the file: refused without --merge.
    const std::string before = Db(kRecs);
    qxtest::WriteFile(host.db(), before);
    run = host.Run({"rename", "DOOM.ZIP", "CHESS.ZIP"});
    // Status 2 marks a refused edit, unlike the status 1 of a name that is not found. The message
    // names the option that would allow it, and the file is checked below to be as it was.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: CHESS.ZIP: already in " + host.db() + " (--merge adds the count of DOOM.ZIP to it)\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);

    // With it the counts add up and the later date stays, compared as
    // dates: 05/04/1993 is later than 12/31/1992, though not as text.
    run = host.Run({"rename", "--merge", "DOOM.ZIP", "CHESS.ZIP"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "merged DOOM.ZIP into CHESS.ZIP (count 152, last download 1993-05-04)\n");
    // The old name's record goes and the target keeps its place: 117 + 35 = 152. The date needs no
    // change here, as the target already has the later one. Erasing index 4 leaves index 0 where
    // it was.
    want = Without(kRecs, {4});
    want[0].fil_cnt = 152;
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db(want, 'y'));

    // The count stops at 32767; the later date comes from the old name.
    FILCTR_HED big = kHed;
    // The total is set above 30000 + 5000 = 35000, so it covers the counts before and after the
    // merge and the header has no reason to change. The expected file can then differ in the flag
    // and the records alone.
    big.num_fildls = 40000;
    qxtest::WriteFile(host.db(),
                      DatabaseBytes(big, {Record("A.ZIP", 30000, "01/01/1993"), Record("B.ZIP", 5000, "02/01/1993")}));
    run = host.Run({"rename", "A.ZIP", "B.ZIP", "--merge"});
    EXPECT_EQ(run.status, 0) << run.err;
    big.update = 'y';
    EXPECT_EQ(qxtest::ReadFile(host.db()), DatabaseBytes(big, {Record("B.ZIP", 32767, "02/01/1993")}));
    // Month 13 is no valid date, though as text it is greater than "03/01/1993". The merge has to
    // take the valid date of A.ZIP, while the counts still add up to 2.
    qxtest::WriteFile(host.db(), Db({Record("A.ZIP", 1, "03/01/1993"), Record("B.ZIP", 1, "13/01/1993")}));
    run = host.Run({"rename", "A.ZIP", "B.ZIP", "--merge"});
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db({Record("B.ZIP", 2, "03/01/1993")}, 'y'));
}

// A name with control bytes, shown by every form with their code page 437
// symbols, is reached by those symbols on the command line: typed as list
// shows it, rename and remove find it.
TEST(QxdbRename, ANameWithControlBytesIsTypedAsItIsShown) {
    Host host;
    FILCTR_REC smile = Record("", 3, "05/01/1993"), escape = Record("", 2, "05/01/1993");
    smile.fil_name = MakeFileName("\x01SMILE.ZIP");
    escape.fil_name = MakeFileName("ESC\x1b[2J.ZIP");
    qxtest::WriteFile(host.db(), Db({smile, escape, Record("CHESS.ZIP", 5, "05/01/1993")}));
    Result run = host.Run({"list", "--format", "csv", "--sort", "stored"});
    EXPECT_EQ(run.out, "rank,name,count,last_download\r\n1,☺SMILE.ZIP,3,1993-05-01\r\n"
                       "2,ESC←[2J.ZIP,2,1993-05-01\r\n3,CHESS.ZIP,5,1993-05-01\r\n");
    // The symbol is accepted for the old name because it finds a stored byte 0x01. The new name is
    // plain, as a name to be written must not hold a control character; the refusals below show
    // that for a tab.
    run = host.Run({"rename", "☺SMILE.ZIP", "SMILE.ZIP"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "renamed ☺SMILE.ZIP to SMILE.ZIP\n");
    // The arrow finds the stored byte 0x1B. The bracket in the argument is matched as it stands,
    // so a name of this kind can be removed without a pattern.
    run = host.Run({"remove", "ESC←[2J.ZIP"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "removed ESC←[2J.ZIP (count 2)\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()),
              Db({Record("SMILE.ZIP", 3, "05/01/1993"), Record("CHESS.ZIP", 5, "05/01/1993")}, 'y'));
}

TEST(QxdbRename, Refusals) {
    Host host;
    const std::string before = Db(kRecs);
    qxtest::WriteFile(host.db(), before);
    // Each err is the message without its "qxdb: " prefix and line end, which the loop adds.
    // Status 1 is kept for a source name that is not in the database, while arguments that are
    // unfit in themselves give 2. The name with two blanks at its end equals the one without them,
    // since stored names are padded with blanks. "ABCDEFGHI.ZIP" has 13 characters, one more than
    // the field holds.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"rename", "NONE.ZIP", "X.ZIP"}, 1, "NONE.ZIP: not in " + host.db()},
        {{"rename", "CHESS.ZIP", "CHESS.ZIP"}, 2, "'CHESS.ZIP' and 'CHESS.ZIP' are the same name"},
        {{"rename", "CHESS.ZIP", "CHESS.ZIP  "}, 2, "'CHESS.ZIP' and 'CHESS.ZIP  ' are the same name"},
        {{"rename", "CHESS.ZIP", "ABCDEFGHI.ZIP"}, 2, "name 'ABCDEFGHI.ZIP' is longer than 12 characters"},
        {{"rename", "CHESS.ZIP", "€.ZIP"}, 2, "name '€.ZIP' has a character that code page 437 lacks"},
        // A control byte of the argument is escaped in the message.
        {{"rename", "CHESS.ZIP", "A\tB"}, 2, "name 'A\\x09B' has a control character"},
        {{"rename", "CHESS.ZIP", "   "}, 2, "name is empty"},
        {{"rename", "CHESS.ZIP", "\xE9.ZIP"}, 2, "name is not valid UTF-8"},
    };
    // The database is written once, before the loop. That is enough because each case must leave
    // it unchanged, which the last check in the body confirms before the next case starts.
    for (const auto& c : cases) {
        const Result run = host.Run(c.args);
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_EQ(run.err, "qxdb: " + c.err + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(qxtest::ReadFile(host.db()), before) << c.err;
    }
    // A name in code page 437 but not in ASCII is welcome.
    const Result run = host.Run({"rename", "CHESS.ZIP", "ÉCHECS.ZIP"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The header takes 29 bytes and the first record begins with its name, 12 bytes wide: one byte
    // 0x90 for the accented E, nine more characters and two blanks. The literal is split after
    // \x90 because the C that follows is a hexadecimal digit and would be read as part of the
    // escape.
    EXPECT_EQ(qxtest::ReadFile(host.db()).substr(29, 12), "\x90" "CHECS.ZIP  ");
}

TEST(QxdbSet, CountDateAndAdd) {
    Host host;
    qxtest::WriteFile(host.db(), Db(kRecs));
    Result run = host.Run({"set", "EDITOR.ZIP", "40", "--date", "1993-05-06"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "set EDITOR.ZIP (count 42, last download 1993-05-05) to count 40, last download 1993-05-06\n");
    std::vector<FILCTR_REC> want = kRecs;
    want[1] = Record("EDITOR.ZIP", 40, "05/06/1993");
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db(want, 'y'));

    // The same values again: nothing changed, nothing written, the flag
    // left as it was.
    const std::string same = Db(want, 'n');
    // The file is written again with 'n' because the edit before left 'y'; otherwise a needless
    // write that sets the flag could not be seen.
    qxtest::WriteFile(host.db(), same);
    run = host.Run({"set", "EDITOR.ZIP", "40"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "unchanged EDITOR.ZIP (count 40, last download 1993-05-06)\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), same);

    run = host.Run({"set", "NEW.ZIP", "3"});
    // A name that is not there gives status 1 and no record, so a mistyped name cannot slip into
    // the database unless the caller asks for it to be added.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qxdb: NEW.ZIP: not in " + host.db() + " (--create adds it)\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), same);

    // --add appends the name, dated today unless --date says otherwise.
    run = host.Run({"set", "NEW.ZIP", "3", "--add"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "added NEW.ZIP (count 3, last download 1993-05-06)\n");
    run = host.Run({"set", "OLD.ZIP", "0", "--add", "--date", "1992-12-31"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The two names are expected in the order in which the runs added them. A count of 0 is
    // accepted for a new record, and the date given for OLD.ZIP is stored as it is, even though it
    // lies before the header's start date.
    want.push_back(Record("NEW.ZIP", 3, "05/06/1993"));
    want.push_back(Record("OLD.ZIP", 0, "12/31/1992"));
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db(want, 'y'));

    run = host.Run({"set", "TOO-LONG-NAME.ZIP", "1", "--add"});
    // The name is checked before anything is added: it has 17 characters where 12 fit. An unfit
    // name gives status 2, unlike the 1 of a name that is merely absent.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: name 'TOO-LONG-NAME.ZIP' is longer than 12 characters\n");

    run = host.Run({"set", "--dry-run", "CHESS.ZIP", "0"});
    // Without --date an existing record keeps its own date: the line still shows 1993-05-04, not
    // the test's present day of 1993-05-06, which just a newly added name receives.
    EXPECT_EQ(run.out, "set CHESS.ZIP (count 117, last download 1993-05-04) to count 0, last download 1993-05-04\n"
                       "dry run: nothing written\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db(want, 'y'));
}

// +N and -N move a count, stopping at 0 and at 32767; a name --create adds
// starts from a count of 0.
TEST(QxdbSet, MovesACountByN) {
    Host host;
    FILCTR_HED hed = kHed;
    // The counts reach at most 120 + 32760 = 32880 during these cases, so a total of 40000 covers
    // them throughout and the header changes in its flag alone.
    hed.num_fildls = 40000;
    qxtest::WriteFile(host.db(), DatabaseBytes(hed, {Record("A.ZIP", 117, "05/04/1993"),
                                                    Record("B.ZIP", 32760, "05/04/1993")}));
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"set", "A.ZIP", "+3"}, "set A.ZIP (count 117, last download 1993-05-04) to count 120, last download 1993-05-04\n"},
        {{"set", "A.ZIP", "-20"}, "set A.ZIP (count 120, last download 1993-05-04) to count 100, last download 1993-05-04\n"},
        {{"set", "A.ZIP", "-32767"}, "set A.ZIP (count 100, last download 1993-05-04) to count 0, last download 1993-05-04\n"},
        {{"set", "A.ZIP", "-1"}, "unchanged A.ZIP (count 0, last download 1993-05-04)\n"},
        {{"set", "B.ZIP", "+100", "--date", "1993-05-06"},
         "set B.ZIP (count 32760, last download 1993-05-04) to count 32767, last download 1993-05-06\n"},
        {{"set", "C.ZIP", "+4", "--create"}, "added C.ZIP (count 4, last download 1993-05-06)\n"},
        {{"set", "D.ZIP", "-4", "--create"}, "added D.ZIP (count 0, last download 1993-05-06)\n"},
    };
    // The cases share one database and build on each other, so their order matters. A.ZIP goes
    // 117, 120, 100, then 100 - 32767 stops at 0, and one less leaves it unchanged. B.ZIP would
    // reach 32860 and stops at 32767. The second word may begin with a minus sign and is still
    // read as a count, not as an option.
    for (const auto& c : cases) {
        const Result run = host.Run(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
    }
    hed.update = 'y';
    EXPECT_EQ(qxtest::ReadFile(host.db()),
              DatabaseBytes(hed, {Record("A.ZIP", 0, "05/04/1993"), Record("B.ZIP", 32767, "05/06/1993"),
                                  Record("C.ZIP", 4, "05/06/1993"), Record("D.ZIP", 0, "05/06/1993")}));
    // A step of +1 does not create the name by itself: without --create it is refused like a plain
    // count, rather than started from 0.
    const Result run = host.Run({"set", "E.ZIP", "+1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qxdb: E.ZIP: not in " + host.db() + " (--create adds it)\n");
}

TEST(QxdbReset, StartsAfresh) {
    Host host;
    // Four bytes follow the last whole record. Other edits refuse such a file as damaged, but
    // reset accepts it, and the expected files below no longer have the tail.
    qxtest::WriteFile(host.db(), Db(kRecs) + "torn");
    Result run = host.Run({"reset", "--keep-names"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "reset " + host.db() + ": started 1993-05-06, 5 records kept with count 0\n");
    std::vector<FILCTR_REC> zero = kRecs;
    for (FILCTR_REC& rec : zero)
        rec.fil_cnt = 0;
    // Both dates become today, both numbers 0 and the flag 'y', so nothing of the old header
    // survives. With --keep-names the records keep their names, order and dates, and lose just
    // their counts.
    const FILCTR_HED fresh = Header("05/06/1993", "05/06/1993", 0, 0, 'y');
    EXPECT_EQ(qxtest::ReadFile(host.db()), DatabaseBytes(fresh, zero));

    // This run starts from the five records the first reset kept, hence "5 records removed", and
    // leaves a header alone.
    run = host.Run({"reset"});
    EXPECT_EQ(run.out, "reset " + host.db() + ": started 1993-05-06, 5 records removed\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), DatabaseBytes(fresh, {}));

    // Even a file too short for a header.
    qxtest::WriteFile(host.db(), "y");
    // One byte is far short of the 29-byte header, and there are no records to count. Reset still
    // succeeds, because the new header takes nothing from the old one.
    run = host.Run({"reset"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(qxtest::ReadFile(host.db()), DatabaseBytes(fresh, {}));

    // A database that is not there is not made.
    run = host.Run({"--db", host.dir.File("none.dbs"), "reset"});
    // Reset makes a database afresh from a damaged file but not from an absent one, so a wrong
    // path given with --db is told instead of leaving an empty database there.
    EXPECT_EQ(run.status, 2);
    const std::string none = host.dir.File("none.dbs");
    EXPECT_EQ(run.err, "qxdb: " + none + ": " + qxtest::MissingReason(none) + "\n");
    EXPECT_FALSE(qxtest::FileExists(host.dir.File("none.dbs")));
}

TEST(QxdbRepair, MendsWhatItCanAndTellsTheRest) {
    Host host;
    FILCTR_HED hed = kHed;
    hed.update = 'x';
    // The mended counts add up to 32767 + 0 + 1 + 1 = 32769. A total of 40000 covers them, so
    // repair has no reason to touch it and the flag is the header's single change.
    hed.num_fildls = 40000;
    const std::vector<FILCTR_REC> recs = {
        Record("A.ZIP", 5, "05/01/1993"),       // 1
        Record("B.ZIP", -3, "05/01/1993"),      // 2
        Record("A.ZIP", 32765, "12/31/1992"),   // 3: into 1, the earlier date
        Record("C\x01.ZIP", 1, "05/01/1993"),   // 4: not mended
        Record("A.ZIP", -2, "05/03/1993"),      // 5: into 1 as 0, the later date
        Record("D.ZIP", 1, "13/01/1993"),       // 6: not mended
    };
    qxtest::WriteFile(host.db(), DatabaseBytes(hed, recs) + "tail");
    Result run = host.Run({"repair"});
    // Status 1 says that problems remain, here the control byte and the bad date, although the
    // mended file was written.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    const std::string p = host.db() + ": ";
    // The lines about mending number records as they stood before it, and those at the end as they
    // stand after it. Two records were merged away, so old record 4 is told as record 3 and old
    // record 6 as record 4. Record 1 goes 5 + 32765 = 32770, stopped at 32767, and keeps its date;
    // record 5 then adds 0 but brings the later date 05/03/1993. Its count is mended before the
    // merge, so -2 takes nothing away.
    EXPECT_EQ(run.out, "dropped 4 bytes after the last whole record\n"
                       "set the update flag 'x' to y\n"
                       "set record 2 (B.ZIP) from count -3 to 0\n"
                       "merged record 3 into record 1 (A.ZIP, count 32767, last download 1993-05-01)\n"
                       "set record 5 (A.ZIP) from count -2 to 0\n"
                       "merged record 5 into record 1 (A.ZIP, count 32767, last download 1993-05-03)\n" +
                           p + "record 3 (C☺.ZIP): control-bytes: the name holds the control byte 0x01\n" + p +
                           "record 4 (D.ZIP): bad-date: last download '13/01/1993' is not a valid MM/DD/YYYY date\n");
    hed.update = 'y';
    const std::string mended = DatabaseBytes(hed, {Record("A.ZIP", 32767, "05/03/1993"), Record("B.ZIP", 0, "05/01/1993"),
                                                   Record("C\x01.ZIP", 1, "05/01/1993"), Record("D.ZIP", 1, "13/01/1993")});
    EXPECT_EQ(qxtest::ReadFile(host.db()), mended);

    // A trailing piece alone changes no record: the flag stays.
    const std::string clean = Db(kRecs, 'n');
    qxtest::WriteFile(host.db(), clean + "abc");
    run = host.Run({"repair"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "dropped 3 bytes after the last whole record\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), clean);
    // After the piece is dropped, check finds nothing left, and a second repair prints nothing:
    // repairing a sound file changes nothing and can be repeated.
    EXPECT_EQ(host.Run({"check"}).status, 0);
    run = host.Run({"repair"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    qxtest::WriteFile(host.db(), clean + "a");
    EXPECT_EQ(host.Run({"check"}).out, p + "header: trailing-bytes: 1 byte after the last whole record\n");
    EXPECT_EQ(host.Run({"repair"}).out, "dropped 1 byte after the last whole record\n");

    // Without a header there is nothing to mend from.
    qxtest::WriteFile(host.db(), "0123456789");
    run = host.Run({"repair"});
    // Repair leaves a file without a whole header as it found it and reports it with status 1.
    // Reset is the command that accepts such a file.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, p + "header: short-file: the file is 10 bytes long, shorter than the 29-byte header\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), "0123456789");
}

TEST(QxdbEdits, RefuseADamagedFile) {
    Host host;
    qxtest::WriteFile(host.dir.File("f.csv"), "name,count,last_download\nA.ZIP,1,1993-05-01\n");
    // The three kinds of damage are a tail after the last record, a file one byte short of its
    // 29-byte header, and an empty file. The import file is a valid one, so that its refusal can
    // come from the database alone.
    for (const std::string& damaged : {Db(kRecs) + "x", std::string(28, 'y'), std::string()}) {
        qxtest::WriteFile(host.db(), damaged);
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"remove", "CHESS.ZIP"}, {"rename", "CHESS.ZIP", "X.ZIP"}, {"set", "CHESS.ZIP", "1"},
                 {"import", host.dir.File("f.csv")}}) {
            const Result run = host.Run(args);
            EXPECT_EQ(run.status, 2) << args[0];
            EXPECT_EQ(run.err, "qxdb: " + host.db() + ": damaged, run qxdb repair\n") << args[0];
            // This also guards the next command in the loop, which starts from the same file
            // without its being written again.
            EXPECT_EQ(qxtest::ReadFile(host.db()), damaged) << args[0];
        }
    }
}

TEST(QxdbImport, WhatListWroteComesBackByteForByte) {
    Host host;
    std::vector<FILCTR_REC> recs = kRecs;
    // The added names test what the text formats have to carry: a comma and quotes, two bytes that
    // are é and ß in code page 437, and a leading blank, which belongs to the name. The counts
    // reach the limit of 32767, and 02/29/1996 is a leap day that must pass as a date.
    recs.push_back(Record("A,\"B\".ZIP", 0, "01/01/2000"));
    recs.push_back(Record("caf\x82 \xE1.ZIP", 32767, "02/29/1996"));
    recs.push_back(Record(" LEAD", 1, "05/06/1993"));
    FILCTR_HED hed = kHed;
    // The eight counts add up to 32977.
    hed.num_fildls = 40000;  // the counts' sum, covered
    hed.update = 'y';
    const std::string db = DatabaseBytes(hed, recs);
    for (const char* format : {"csv", "json"}) {
        qxtest::WriteFile(host.db(), db);
        // Sorting by stored order is needed for the byte comparison, since import writes records
        // in the order of its file. The header is not part of the export, so what it holds
        // afterwards comes from the database already there.
        Result run = host.Run({"list", "--sort", "stored", "--format", format});
        ASSERT_EQ(run.status, 0);
        const std::string file = host.dir.File(std::string("export.") + format);
        qxtest::WriteFile(file, run.out);
        run = host.Run({"import", file});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "imported 8 records from " + file + " (8 before)\n");
        EXPECT_EQ(qxtest::ReadFile(host.db()), db) << format;
    }

    // The flag becomes 'y'; the rest of the header is kept.
    hed.update = 'n';
    // The CSV file written in the loop above is used again. With 'n' in place beforehand, the
    // comparison with db, which has 'y', shows that import sets the flag even when the records
    // come out the same.
    qxtest::WriteFile(host.db(), DatabaseBytes(hed, recs));
    Result run = host.Run({"import", host.dir.File("export.csv")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(qxtest::ReadFile(host.db()), db);
}

TEST(QxdbImport, ASpreadsheetsCsvAndTheChangesItMakes) {
    Host host;
    // A.ZIP is there twice. The file's single row for it is matched with the first record, so the
    // second, with count 9, is told as removed.
    qxtest::WriteFile(host.db(), Db({Record("A.ZIP", 1, "05/01/1993"), Record("B.ZIP", 2, "05/01/1993"),
                                     Record("A.ZIP", 9, "05/01/1993"), Record("C.ZIP", 3, "05/01/1993")}));
    // A byte order mark, columns in another order, one more column, quoted
    // fields, CR LF and LF, a blank line.
    const std::string csv = "\xEF\xBB\xBF" "last_download,note,count,name\r\n"
                            "1993-05-02,\"new, and \"\"good\"\"\",7,\"D,E.ZIP\"\r\n"
                            "\r\n"
                            "1993-05-01,\"two\nlines\",2,B.ZIP\n"
                            "1993-05-03,,5,A.ZIP\n";
    qxtest::WriteFile(host.dir.File("edited.CSV"), csv);
    Result run = host.Run({"import", "--dry-run", host.dir.File("edited.CSV")});
    EXPECT_EQ(run.status, 0) << run.err;
    // Removals come first, in stored order, then additions and changes in the order of the file.
    // B.ZIP has the same values in both and is not mentioned, but it is counted among the 3
    // records imported. The upper-case ending .CSV is enough to tell the format.
    EXPECT_EQ(run.out, "removed A.ZIP (count 9, last download 1993-05-01)\n"
                       "removed C.ZIP (count 3, last download 1993-05-01)\n"
                       "added D,E.ZIP (count 7, last download 1993-05-02)\n"
                       "set A.ZIP (count 1, last download 1993-05-01) to count 5, last download 1993-05-03\n"
                       "imported 3 records from " + host.dir.File("edited.CSV") + " (4 before)\n"
                       "dry run: nothing written\n");
    run = host.Run({"import", host.dir.File("edited.CSV")});
    EXPECT_EQ(run.status, 0) << run.err;
    // The new order is that of the rows, not that of the old database: the added D,E.ZIP comes
    // first and A.ZIP last.
    EXPECT_EQ(qxtest::ReadFile(host.db()),
              Db({Record("D,E.ZIP", 7, "05/02/1993"), Record("B.ZIP", 2, "05/01/1993"), Record("A.ZIP", 5, "05/03/1993")},
                 'y'));

    // The format from --format when the name does not tell it; an empty
    // list of files empties the database.
    qxtest::WriteFile(host.dir.File("files.txt"), "{\"files\": []}");
    run = host.Run({"import", host.dir.File("files.txt")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + host.dir.File("files.txt") + ": cannot tell its format; give --format csv, tsv or "
                       "json\n");
    run = host.Run({"import", host.dir.File("files.txt"), "--format", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db({}, 'y'));
    run = host.Run({"import", host.dir.File("none.csv")});
    EXPECT_EQ(run.status, 2);
    const std::string none = host.dir.File("none.csv");
    EXPECT_EQ(run.err, "qxdb: " + none + ": " + qxtest::MissingReason(none) + "\n");
}

TEST(QxdbImport, TheFirstBadRowIsToldWithItsLine) {
    const std::string head = "rank,name,count,last_download\n";
    const struct {
        const char* format;
        std::string text;
        std::string error;  // FILE:LINE: REASON, without FILE
    } cases[] = {
        {"csv", "rank,name,count\n", "1: the header lacks the column 'last_download'"},
        {"csv", "name,count,last_download,name\n", "1: the header has the column 'name' twice"},
        {"csv", head + "1,A.ZIP,1,1993-05-01\n2,B.ZIP,1\n", "3: 3 fields where the header has 4"},
        {"csv", head + "1,\"A.ZIP,1,1993-05-01\n2,B.ZIP,1,1993-05-01\n", "2: a quoted field does not end"},
        {"csv", head + "1,\"A.ZIP\"x,1,1993-05-01\n", "2: text after a closing quote"},
        {"csv", head + "1,\xE9.ZIP,1,1993-05-01\n", "2: not valid UTF-8; give --encoding utf-16 or --encoding cp1252"},
        {"csv", head + "1,€.ZIP,1,1993-05-01\n", "2: name '€.ZIP' has a character that code page 437 lacks"},
        {"csv", head + "1,,1,1993-05-01\n", "2: name is empty"},
        {"csv", head + "1,ABCDEFGHI.ZIP,1,1993-05-01\n", "2: name 'ABCDEFGHI.ZIP' is longer than 12 characters"},
        {"csv", head + "1,\"A\x01\",1,1993-05-01\n", "2: name 'A\\x01' has a control character"},
        {"csv", head + "1,A.ZIP,32768,1993-05-01\n", "2: count '32768' is not a whole number from 0 to 32767"},
        {"csv", head + "1,A.ZIP,-1,1993-05-01\n", "2: count '-1' is not a whole number from 0 to 32767"},
        {"csv", head + "1,A.ZIP,1.5,1993-05-01\n", "2: count '1.5' is not a whole number from 0 to 32767"},
        {"csv", head + "1,A.ZIP,,1993-05-01\n", "2: count '' is not a whole number from 0 to 32767"},
        {"csv", head + "1,A.ZIP,1.000,1993-05-01\n", "2: count '1.000' is not a whole number from 0 to 32767"},
        {"csv", head + "1,A.ZIP,1,13/01/1993\n", "2: date '13/01/1993' is not a date YYYY-MM-DD or MM/DD/YYYY"},
        {"csv", head + "1,A.ZIP,1,1993-02-30\n", "2: date '1993-02-30' is not a date YYYY-MM-DD or MM/DD/YYYY"},
        {"csv", head + "1,A.ZIP,1,1993-05-01 12:00:00\n",
         "2: date '1993-05-01 12:00:00' is not a date YYYY-MM-DD or MM/DD/YYYY"},
        {"csv", head + "1,A.ZIP,1,1993-05-01\n2,B.ZIP,1,1993-05-01\n3,A.ZIP ,1,1993-05-01\n",
         "4: name 'A.ZIP ' is already on line 2"},
        {"json", "{\"files\": [{\"name\": \"A.ZIP\", \"count\": 1, \"last_download\": \"1993-05-01\"}, "
                 "{\"name\": \"A.ZIP \", \"count\": 2, \"last_download\": \"1993-05-01\"}]}",
         "1: name 'A.ZIP ' is already on line 1"},
        // A field over two lines: the lines after it still count right.
        {"csv", "note,name,count,last_download\n\"two\nlines\",A.ZIP,1,1993-05-01\nx,B.ZIP,x,1993-05-01\n",
         "4: count 'x' is not a whole number from 0 to 32767"},
        {"json", "[]", "1: the JSON text is not an object with a \"files\" array"},
        {"json", "{}", "1: the JSON text is not an object with a \"files\" array"},
        {"json", "{\"files\": 3}", "1: the JSON text is not an object with a \"files\" array"},
        {"json", "{\"files\": [\n  {\"name\": \"A.ZIP\"", "2: the JSON text ends too soon"},
        {"json", "{\"files\": [{\"name\": \"A\\x\"}]}", "1: bad escape in a JSON string"},
        {"json", "{\"files\": [1]}", "1: a file is not a JSON object"},
        {"json", "{\"files\": [\n\n  {\"name\": \"A.ZIP\", \"count\": 1}]}", "3: the file lacks 'last_download'"},
        {"json", "{\"files\": [{\"name\": \"A.ZIP\", \"count\": \"1\", \"last_download\": \"1993-05-01\"}]}",
         "1: 'count' is not a number"},
        {"json", "{\"files\": [{\"name\": 7}]}", "1: 'name' is not a string"},
        // A key import reads, twice: in a file, and the files themselves.
        {"json", "{\"files\": [{\"name\": \"A.ZIP\", \"name\": \"B.ZIP\", \"count\": 1, \"last_download\": \"1993-05-01\"}]}",
         "1: the file has 'name' twice"},
        {"json", "{\"files\": [{\"name\": \"A.ZIP\", \"count\": 1,\n\"count\": 2, \"last_download\": \"1993-05-01\"}]}",
         "2: the file has 'count' twice"},
        {"json", "{\"files\": [\n{\"last_download\": \"1993-05-01\", \"name\": \"A.ZIP\", \"count\": 1,\n"
                 "  \"last_download\": \"1993-05-02\"}]}",
         "3: the file has 'last_download' twice"},
        {"json", "{\"files\": [{\"name\": \"A.ZIP\", \"n\\u0061me\": \"B.ZIP\", \"count\": 1, \"last_download\": \"1993-05-01\"}]}",
         "1: the file has 'name' twice"},
        {"json", "{\"files\": [{\"name\": \"A.ZIP\", \"count\": 1, \"last_download\": \"1993-05-01\"}],\n"
                 "\"files\": [{\"name\": \"B.ZIP\", \"count\": 1, \"last_download\": \"1993-05-01\"}]}",
         "2: the JSON text has 'files' twice"},
        {"json", "{\"files\": [], \"note\": 1, \"files\": 3}", "1: the JSON text has 'files' twice"},
        {"json", "{\"files\": []} x", "1: text after the end of the JSON text"},
        {"json", "{\"files\": [{\"name\" 1}]}", "1: unexpected character in the JSON text"},
        {"json", "{\"files\": [{\"name\": \"\\ud83d\\ude00\", \"count\": 1, \"last_download\": \"1993-05-01\"}]}",
         "1: name '\xF0\x9F\x98\x80' has a character that code page 437 lacks"},
        {"json", "{\"files\": [\n{\"name\": \"A\", \"count\": 1, \"last_download\": \"1993-05-01\"},\n"
                 "{\"name\": \"B\", \"count\": 1e3, \"last_download\": \"1993-05-01\"}]}",
         "3: count '1e3' is not a whole number from 0 to 32767"},
    };
    // Each case has its own host. Status 2, no output and an unchanged database together show that
    // one bad row stops the whole import, also when good rows come before it.
    for (const auto& c : cases) {
        Host host;
        const std::string before = Db(kRecs);
        qxtest::WriteFile(host.db(), before);
        const std::string file = host.dir.File(std::string("in.") + c.format);
        qxtest::WriteFile(file, c.text);
        const Result run = host.Run({"import", file});
        EXPECT_EQ(run.status, 2) << c.error;
        EXPECT_EQ(run.err, "qxdb: " + file + ":" + c.error + "\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(qxtest::ReadFile(host.db()), before) << c.error;
    }
}

TEST(QxdbImport, JsonKeysAndEscapes) {
    Host host;
    qxtest::WriteFile(host.db(), Db({}));
    qxtest::WriteFile(host.dir.File("in.json"),
                      "{\"note\": {\"a\": [1, -2.5e3, true, false, null, \"x\"]}, \"files\": [\n"
                      "  {\"rank\": 1, \"name\": \"caf\\u00e9 \\\"1\\\".Z\", \"count\": 9, \"last_download\": \"1993-05-01\", "
                      "\"extra\": {}},\n"
                      "  {\"last_download\": \"1993-05-02\", \"count\": 0, \"name\": \"\\u263a\\/B\"}\n"
                      "]}\n");
    const Result run = host.Run({"import", host.dir.File("in.json")});
    EXPECT_EQ(run.status, 2);  // the smiling face stands for a control byte
    EXPECT_EQ(run.err, "qxdb: " + host.dir.File("in.json") + ":3: name '☺/B' has a control character\n");
    qxtest::WriteFile(host.dir.File("in.json"),
                      "{\"files\": [{\"rank\": 1, \"name\": \"caf\\u00e9 \\\"1\\\".Z\", \"count\": 9, "
                      "\"last_download\": \"1993-05-01\", \"extra\": {}}]}");
    EXPECT_EQ(host.Run({"import", host.dir.File("in.json")}).status, 0);
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db({Record("caf\x82 \"1\".Z", 9, "05/01/1993")}, 'y'));
}

// Only the keys import reads must come once: one it passes over may come
// twice, and a "files" within another value is no array of files.
TEST(QxdbImport, JsonKeysItPassesOverMayComeTwice) {
    Host host;
    qxtest::WriteFile(host.db(), Db({}));
    qxtest::WriteFile(host.dir.File("in.json"),
                      "{\"note\": 1, \"note\": {\"files\": [], \"files\": 2}, \"files\": [\n"
                      "  {\"rank\": 1, \"rank\": 2, \"name\": \"A.ZIP\", \"count\": 3, \"last_download\": \"1993-05-01\"}\n"
                      "]}\n");
    const Result run = host.Run({"import", host.dir.File("in.json")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db({Record("A.ZIP", 3, "05/01/1993")}, 'y'));
}

TEST(QxdbImport, AMillionRowsAndNoMore) {
    Host host;
    qxtest::WriteFile(host.db(), Db({}));
    std::string csv = "name,count,last_download\n";
    for (int i = 0; i <= 1000000; i++)
        csv += "N" + std::to_string(i) + ",1,1993-05-01\n";
    qxtest::WriteFile(host.dir.File("big.csv"), csv);
    const Result run = host.Run({"import", host.dir.File("big.csv")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + host.dir.File("big.csv") + ":1000002: more than 1000000 rows\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db({}));
}

namespace {

// One edit with the files it starts from.
struct Edit {
    std::vector<std::string> args;  // "IN" stands for the import file
    // When empty, RunEdit writes no import file.
    std::string import;             // the import file's text
    // True for import and reset even without an option, and for remove when --backup is given.
    bool backup = false;            // it keeps the old file as GT_DWNLD.DBS.bak
};

const FILCTR_HED kFaultHed = Header("04/01/1993", "05/06/1993", 300, 7, 'n');
const char* const kBak = "GT_DWNLD.DBS.bak";

// The state each edit starts from, and what a backup must hold. With the flag at 'n' it differs
// from the result of each edit in kEdits, which the fault test asserts before it relies on telling
// the two files apart.
std::string FaultDb() {
    return DatabaseBytes(kFaultHed, kRecs);
}

// Sets up the host for the edit and runs it through env.
Result RunEdit(const Host& host, const Edit& edit, Env& env) {
    // The files are set up directly and not through env, so neither this nor the import file adds
    // to the calls counted, and a call number refers to the edit alone. The arguments are copied
    // because the path put in for "IN" differs from one host to the next.
    qxtest::WriteFile(host.db(), FaultDb());
    std::vector<std::string> args = edit.args;
    for (std::string& arg : args) {
        if (arg == "IN")
            arg = host.dir.File("in.csv");
    }
    if (!edit.import.empty())
        qxtest::WriteFile(host.dir.File("in.csv"), edit.import);
    return qxtest::RunDbIn(env, host.dir.path().c_str(), args);
}

// The step of +250 takes CHESS.ZIP from 117 to 367, over the total of 300. Each entry must succeed
// when nothing fails, as both tests first run it that way to learn its result.
const Edit kEdits[] = {
    {{"remove", "MAIL.*"}, "", false},
    {{"remove", "--backup", "MAIL.*"}, "", true},
    {{"rename", "--merge", "DOOM.ZIP", "CHESS.ZIP"}, "", false},
    {{"set", "NEW.ZIP", "5", "--add"}, "", false},
    // Above the header's total, which it raises.
    {{"set", "CHESS.ZIP", "+250"}, "", false},
    {{"import", "IN"}, "name,count,last_download\nX.ZIP,1,1993-05-01\nCHESS.ZIP,2,1993-05-02\n", true},
    {{"import", "--update", "IN"}, "name,count,last_download\nX.ZIP,1,1993-05-01\nCHESS.ZIP,2,1993-05-02\n", true},
    {{"reset"}, "", true},
    {{"header", "--downloads", "400", "--start-date", "1993-03-01"}, "", false},
};

}  // namespace

// Every call of every kind made to fail in turn: the edit says so, prints
// nothing on standard output and leaves the old file, or it succeeded and
// the new file is there, also once the disk has lost what was never
// flushed. A backup, where there is one, is the old file.
TEST(QxdbEditFaults, EveryCallFailingLeavesTheOldFileOrTheNew) {
    for (const Edit& edit : kEdits) {
        const std::string what = ::testing::PrintToString(edit.args);
        Host host;
        qxtest::FaultEnv counting;
        // This run without a fault supplies the measures for the rest: the bytes of the new file,
        // the names in the directory afterwards and the number of calls of each kind.
        ASSERT_EQ(RunEdit(host, edit, counting).status, 0) << what;
        const std::string after = qxtest::ReadFile(host.db());
        ASSERT_NE(after, FaultDb());
        const std::vector<std::string> names = qxtest::ListDir(host.dir.path());
        ASSERT_EQ(std::count(names.begin(), names.end(), kBak), edit.backup ? 1 : 0) << what;
        std::vector<std::string> without_bak = names;
        std::erase(without_bak, kBak);
        int runs = 0;
        for (int k = 0; k < qxtest::kCallKinds; k++) {
            const auto kind = static_cast<qxtest::Call>(k);
            // The runs are repeatable up to the fault, so numbering from 1 to the counted calls
            // hits each one, and env.faulted() confirms that it was reached. A fresh host is
            // needed each time because the run before may have changed its files.
            for (int n = 1; n <= counting.calls(kind); n++) {
                Host fresh;
                qxtest::FaultEnv env;
                env.FailAt(kind, n);
                const Result run = RunEdit(fresh, edit, env);
                const std::string label = what + ": " + qxtest::CallName(kind) + " " + std::to_string(n);
                ASSERT_TRUE(env.faulted()) << label;
                runs++;
                // Status 0 is allowed because an edit may get past some failures; it then has to
                // show the complete new file. Status 2 has to come with the old one.
                EXPECT_TRUE(run.status == 0 || run.status == 2) << label;
                const std::string want = run.status == 0 ? after : FaultDb();
                if (run.status == 2) {
                    EXPECT_EQ(run.err.substr(0, 6), "qxdb: ") << label;
                    EXPECT_EQ(run.out, "") << label;
                }
                EXPECT_EQ(qxtest::ReadFile(fresh.db()), want) << label;
                // Only a removal that fails leaves what it was to remove,
                // for the next edit to take away; a failed edit may have
                // kept its backup already.
                std::vector<std::string> left = qxtest::ListDir(fresh.dir.path());
                // Staged names are taken out of the list just for this kind. After a failure of
                // another kind, a staged file still in the directory makes the comparison below
                // fail.
                if (kind == qxtest::Call::Remove)
                    std::erase_if(left, [](const std::string& name) { return IsStagedName(name, "GT_DWNLD.DBS"); });
                // A successful edit must leave exactly the names of the run without a fault,
                // backup included. A failed one may leave them without the backup, or with it if
                // the backup was made before the failure.
                if (run.status == 0 || left != without_bak) {
                    EXPECT_EQ(left, names) << label << ": a file left behind";
                }
                if (qxtest::FileExists(fresh.dir.File(kBak))) {
                    EXPECT_EQ(qxtest::ReadFile(fresh.dir.File(kBak)), FaultDb()) << label;
                }
                // This changes what is on the disk, so it comes after the checks of the ordinary
                // state. Expecting the same bytes again means that success may be reported just
                // when the new file has been flushed.
                env.LoseUnsynced();
                EXPECT_EQ(qxtest::ReadFile(fresh.db()), want) << label << ", after the crash";
                // The next edit runs without faults. It uses --add because CHESS.ZIP may be
                // absent, for one after a reset that succeeded. It also has to clear away staged
                // files, which the loop below checks.
                EXPECT_EQ(fresh.Run({"set", "CHESS.ZIP", "1", "--add"}).status, 0) << label;
                for (const std::string& name : qxtest::ListDir(fresh.dir.path()))
                    EXPECT_FALSE(IsStagedName(name, "GT_DWNLD.DBS")) << label << ": " << name;
            }
        }
        // Guards against a test that passes because hardly a call was counted.
        EXPECT_GT(runs, 8) << what;
    }
}

// The machine stopped at every call in turn: after the crash the disk holds
// the old file or the new one, never a mix, and the next edit works.
TEST(QxdbEditFaults, ACrashAtAnyCallLeavesTheOldFileOrTheNew) {
    for (const Edit& edit : kEdits) {
        Host host;
        qxtest::FaultEnv counting;
        ASSERT_EQ(RunEdit(host, edit, counting).status, 0) << edit.args[0];
        const std::string after = qxtest::ReadFile(host.db());
        int old_file = 0, new_file = 0;
        // Calls are numbered here across all kinds in the order they are made, so the crash moves
        // through the edit step by step.
        for (int n = 1; n <= counting.total_calls(); n++) {
            Host fresh;
            qxtest::FaultEnv env;
            env.CrashAt(n);
            // The result is ignored: a stopped machine reports nothing, and just the disk counts.
            // Dropping what was not flushed has to come before the file is read, as that is the
            // state after a restart.
            RunEdit(fresh, edit, env);
            env.LoseUnsynced();
            const std::string now = qxtest::ReadFile(fresh.db());
            const std::string label = edit.args[0] + ": crash at call " + std::to_string(n);
            EXPECT_TRUE(now == FaultDb() || now == after) << label;
            // The backup lasts the crash before the new file goes in place.
            const std::string bak = fresh.dir.File(kBak);
            if (edit.backup && now == after) {
                EXPECT_TRUE(qxtest::FileExists(bak)) << label;
            }
            // A backup may also exist beside the old database, when the crash came between the two
            // steps. Whenever it is there it must be complete, not a part of a copy.
            if (qxtest::FileExists(bak)) {
                EXPECT_EQ(qxtest::ReadFile(bak), FaultDb()) << label;
            }
            // Exactly one of the two counters goes up for each crash that leaves a valid file,
            // since the old and new bytes differ.
            old_file += now == FaultDb();
            new_file += now == after;
            // What a crash left beside the file goes with the next edit.
            EXPECT_EQ(fresh.Run({"set", "CHESS.ZIP", "1", "--add"}).status, 0) << label;
            for (const std::string& name : qxtest::ListDir(fresh.dir.path()))
                EXPECT_FALSE(IsStagedName(name, "GT_DWNLD.DBS")) << label << ": " << name;
        }
        // Both outcomes must occur: an early crash leaves the old file and a late one the new.
        // Without this the test could pass with crashes that all fall on one side of the
        // replacement.
        EXPECT_GT(old_file, 0) << edit.args[0];
        EXPECT_GT(new_file, 0) << edit.args[0];
    }
}
