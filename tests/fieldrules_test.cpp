// What a stored field may be, at its boundaries: the bytes of a name that
// are control bytes (the same for check and for import, byte by byte) and
// the counts that are negative. Run in-process through qxdb.
#include <algorithm>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cp437.h"
#include "dates.h"
#include "dbrules.h"
#include "qxdb_util.h"
#include "testutil.h"

using qxtest::Header;
using qxtest::Record;

namespace {

// The flag starts at 'n', so the 'y' that a successful import leaves behind shows as a changed
// byte.
const qx::FILCTR_HED kHed = Header("04/01/1993", "05/06/1993", 10, 0, 'n');

// The control bytes, as every command knows them.
bool IsControl(int b) {
    // Takes an int from 0 to 255, not a char: where char is signed, byte 0x80 would arrive as -128
    // and pass the first compare as a control byte.
    return b <= 0x1F || b == 0x7F;
}

std::string Hex(int b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// A CSV field in quotes, its quotes doubled.
std::string Quoted(const std::string& field) {
    std::string out = "\"";
    for (char c : field)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

TEST(FieldRules, CheckAndImportAgreeOnEveryByteOfAName) {
    for (int b = 0; b < 256; b++) {
        SCOPED_TRACE("byte " + Hex(b));
        qxtest::DbHost host;
        // The byte sits between two letters, since a blank or NUL at the end would merge with the
        // padding of the name. The name is seven bytes long, within the 12 that a record has room
        // for.
        const std::string name = std::string("A") + static_cast<char>(b) + "B.ZIP";
        // The name is set afterwards from a std::string, because a C string holding byte 0 would
        // end after the A.
        qx::FILCTR_REC rec = Record("", 1, "05/01/1993");
        rec.fil_name = qx::MakeFileName(name);

        // check, on a database holding the name.
        qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHed, {rec}));
        qxtest::DbResult run = host.Run({"check"});
        if (IsControl(b)) {
            EXPECT_EQ(run.status, 1);
            const std::string said = ": control-bytes: the name holds the control byte " + Hex(b) + "\n";
            EXPECT_TRUE(run.out.ends_with(said)) << run.out;
            // One line feed in all: for byte 0x0A, a name printed raw would break the message in
            // two.
            EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        } else {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out, host.db() + ": no problems found\n");
        }

        // import, of the name in list's CSV form: the upper half as the
        // UTF-8 of its character.
        const std::string empty = qxtest::DatabaseBytes(kHed, {});
        qxtest::WriteFile(host.db(), empty);
        const std::string csv = host.dir.File("in.csv");
        // The quotes keep the comma, quote and line-end bytes of the loop inside the field. The
        // date is the record's 05/01/1993 in ISO form.
        qxtest::WriteFile(csv, "name,count,last_download\r\n" + Quoted(qx::Cp437ToUtf8(name)) + ",1,1993-05-01\r\n");
        run = host.Run({"import", csv});
        if (IsControl(b)) {
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(run.err.ends_with("' has a control character\n")) << run.err;
            EXPECT_EQ(qxtest::ReadFile(host.db()), empty);
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
            qx::FILCTR_HED published = kHed;
            published.update = 'y';
            // Comparing whole files proves that the UTF-8 name came back to its code page 437
            // bytes and that no header field but the flag changed.
            EXPECT_EQ(qxtest::ReadFile(host.db()), qxtest::DatabaseBytes(published, {rec}));
        }
    }
}

TEST(FieldRules, NegativeCountsAtTheirBoundaries) {
    qxtest::DbHost host;
    // The ends of a signed 16-bit count and the values around zero. ZERO and ONE must stay silent,
    // which comparing the whole output proves; records are numbered from 1, so MAX is record 5.
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHed, {
                                                                 Record("MIN.ZIP", -32768, "05/01/1993"),
                                                                 Record("MINUS1.ZIP", -1, "05/01/1993"),
                                                                 Record("ZERO.ZIP", 0, "05/01/1993"),
                                                                 Record("ONE.ZIP", 1, "05/01/1993"),
                                                                 Record("MAX.ZIP", 32767, "05/01/1993"),
                                                             }));
    const qxtest::DbResult run = host.Run({"check"});
    EXPECT_EQ(run.status, 1);
    const std::string p = host.db() + ": ";
    EXPECT_EQ(run.out, p + "record 1 (MIN.ZIP): negative-count: count -32768 is below 0\n" +
                       p + "record 2 (MINUS1.ZIP): negative-count: count -1 is below 0\n" +
                       p + "record 5 (MAX.ZIP): warning: count-saturated: count 32767 is the most a record holds: "
                           "later downloads are not counted\n");
}

TEST(FieldRules, AFileIsADatabaseFromItsHeaderOn) {
    for (std::uint64_t size : {0, 1, 28})
        EXPECT_TRUE(qx::NotADatabase(size).has_value()) << size;
    // 29 is a bare header, 53 a header and one 24-byte record, and 30 a header with one stray
    // byte, which is no reason to refuse the file.
    for (std::uint64_t size : {29, 30, 53})
        EXPECT_FALSE(qx::NotADatabase(size).has_value()) << size;
    EXPECT_EQ(qx::NotADatabase(1)->detail, "the file is 1 byte long, shorter than the 29-byte header");
    EXPECT_EQ(qx::NotADatabase(2)->detail, "the file is 2 bytes long, shorter than the 29-byte header");
    EXPECT_EQ(qx::TrailingBytes(1)->detail, "1 byte after the last whole record");

    // Past the header's length, the shape of its two dates tells: a real day
    // or not is check's bad-date, but other bytes make no database.
    const std::string db = qxtest::DatabaseBytes(kHed, {});
    EXPECT_TRUE(qx::HasDatabaseShape(db));
    std::string odd = db;
    // Digits and slashes keep their places, so the shape holds although there is no month 99.
    odd.replace(0, 10, "99/99/0000");
    EXPECT_TRUE(qx::HasDatabaseShape(odd));
    EXPECT_FALSE(qx::HasDatabaseShape(db.substr(0, 28)));
    // Each head is at least 29 bytes long, so its length cannot be what refuses it. The last three
    // spoil one detail each: a blank for the first digit of the second date, dashes in the first
    // date, a letter in the second year.
    for (const char* head : {"     123456 0 0 C:\\FILES\\CHESS.ZIP", "root:x:0:0:root:/root:/bin/bash",
                             "05/06/1993 5/06/1993         ", "05-06-199305/06/1993         ",
                             "05/06/199305/06/19x3         "})
        EXPECT_FALSE(qx::HasDatabaseShape(head)) << head;

    // Its problem, for check: only for a file of a header's size or more.
    EXPECT_FALSE(qx::NotADownloadDatabase(db));
    // Ten bytes, fewer than a header: NotADatabase refuses such a file by its size, so no second
    // problem is given here.
    EXPECT_FALSE(qx::NotADownloadDatabase("root:x:0:0"));
    const std::optional<qx::Problem> text = qx::NotADownloadDatabase("root:x:0:0:root:/root:/bin/bash");
    ASSERT_TRUE(text);
    EXPECT_STREQ(text->code, "not-a-database");
    // Record 0 stands for the file or its header, as records count from 1.
    EXPECT_EQ(text->record, 0u);
    EXPECT_FALSE(text->warning);
}

TEST(FieldRules, TheTotalThatCoversTheCounts) {
    // The first argument is the sum of the counts, the second the header's total. An answer comes
    // only when the sum is larger: 25 against 24 gives 25, while 24 against 24 gives none.
    EXPECT_FALSE(qx::CoveringTotal(24, 24));
    EXPECT_FALSE(qx::CoveringTotal(-5, 0));
    EXPECT_EQ(qx::CoveringTotal(1000, 24), 1000u);
    EXPECT_EQ(qx::CoveringTotal(25, 24), 25u);
    // Past what the header holds: the most it holds.
    EXPECT_EQ(qx::CoveringTotal(5000000000, 7), 4294967295u);
}

TEST(FieldRules, WarningsOfDatesAfterTodayAndFullCounts) {
    const qx::CivilDate today{1993, 5, 6};
    // A count of 32766 and a download dated today are the last values that pass. The codes are
    // compared in order, so the date's warning has to come before the count's.
    const struct {
        qx::FILCTR_REC rec;
        std::vector<std::string> codes;
    } cases[] = {
        {Record("A.ZIP", 32766, "05/06/1993"), {}},
        {Record("A.ZIP", 32767, "05/06/1993"), {"count-saturated"}},
        {Record("A.ZIP", 1, "05/07/1993"), {"future-date"}},
        {Record("A.ZIP", 32767, "01/01/2026"), {"future-date", "count-saturated"}},
        {Record("A.ZIP", 1, "13/01/2026"), {}},  // no day: a problem of check, no warning
    };
    for (const auto& c : cases) {
        std::vector<qx::Problem> warnings;
        qx::WarnRecord(3, c.rec, today, warnings);
        std::vector<std::string> codes;
        for (const qx::Problem& w : warnings) {
            codes.push_back(w.code);
            EXPECT_TRUE(w.warning);
            EXPECT_EQ(w.record, 3u);
        }
        EXPECT_EQ(codes, c.codes) << c.rec.fil_cnt << " " << std::string(c.rec.fil_lastdate.data(), 10);
    }
    std::vector<qx::Problem> warnings;
    qx::WarnRecord(1, Record("A.ZIP", 1, "05/07/1993"), today, warnings);
    EXPECT_EQ(warnings[0].detail, "last download 1993-05-07 is after today, 1993-05-06");
    warnings.clear();
    qx::WarnHeader(Header("05/06/1993", "12/25/2026", 0, 0, 'y'), today, warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].record, 0u);
    EXPECT_EQ(warnings[0].detail, "last date 2026-12-25 is after today, 1993-05-06");
}

TEST(FieldRules, TheDaysAClockMayDateWith) {
    // Both limits are themselves allowed, and a day between them must exist: 2000-02-29 does,
    // 2001-02-29 does not.
    const struct {
        qx::CivilDate today;
        bool dates;
    } cases[] = {
        {{1980, 1, 1}, true},    {{9999, 12, 31}, true},  {{1993, 5, 6}, true},   {{2000, 2, 29}, true},
        {{1979, 12, 31}, false}, {{10000, 1, 1}, false},  {{1970, 1, 1}, false},  {{0, 0, 0}, false},
        {{2001, 2, 29}, false},  {{1993, 13, 1}, false},  {{1993, 5, 0}, false},  {{-1980, 1, 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qx::CanDateWith(c.today), c.dates) << qx::ClockText(c.today);
    EXPECT_EQ(qx::IsoText(qx::kFirstDatingDay), "1980-01-01");
    EXPECT_EQ(qx::IsoText(qx::kLastDatingDay), "9999-12-31");
}
