// What a stored field may be, at its boundaries: the bytes of a name that
// are control bytes (the same for check and for import, byte by byte) and
// the counts that are negative. Run in-process through qxdb.
#include <algorithm>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cp437.h"
#include "dbrules.h"
#include "qxdb_util.h"
#include "testutil.h"

using qxtest::Header;
using qxtest::Record;

namespace {

const qx::FILCTR_HED kHed = Header("04/01/1993", "05/06/1993", 10, 0, 'n');

// The control bytes, as every command knows them.
bool IsControl(int b) {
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
        const std::string name = std::string("A") + static_cast<char>(b) + "B.ZIP";
        qx::FILCTR_REC rec = Record("", 1, "05/01/1993");
        rec.fil_name = qx::MakeFileName(name);

        // check, on a database holding the name.
        qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHed, {rec}));
        qxtest::DbResult run = host.Run({"check"});
        if (IsControl(b)) {
            EXPECT_EQ(run.status, 1);
            const std::string said = ": control-bytes: the name holds the control byte " + Hex(b) + "\n";
            EXPECT_TRUE(run.out.ends_with(said)) << run.out;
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
            EXPECT_EQ(qxtest::ReadFile(host.db()), qxtest::DatabaseBytes(published, {rec}));
        }
    }
}

TEST(FieldRules, NegativeCountsAtTheirBoundaries) {
    qxtest::DbHost host;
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
                       p + "record 2 (MINUS1.ZIP): negative-count: count -1 is below 0\n");
}

TEST(FieldRules, AFileIsADatabaseFromItsHeaderOn) {
    for (std::uint64_t size : {0, 1, 28})
        EXPECT_TRUE(qx::NotADatabase(size).has_value()) << size;
    for (std::uint64_t size : {29, 30, 53})
        EXPECT_FALSE(qx::NotADatabase(size).has_value()) << size;
    EXPECT_EQ(qx::NotADatabase(1)->detail, "the file is 1 bytes long, shorter than the 29-byte header");

    // Past the header's length, the shape of its two dates tells: a real day
    // or not is check's bad-date, but other bytes make no database.
    const std::string db = qxtest::DatabaseBytes(kHed, {});
    EXPECT_TRUE(qx::HasDatabaseShape(db));
    std::string odd = db;
    odd.replace(0, 10, "99/99/0000");
    EXPECT_TRUE(qx::HasDatabaseShape(odd));
    EXPECT_FALSE(qx::HasDatabaseShape(db.substr(0, 28)));
    for (const char* head : {"     123456 0 0 C:\\FILES\\CHESS.ZIP", "root:x:0:0:root:/root:/bin/bash",
                             "05/06/1993 5/06/1993         ", "05-06-199305/06/1993         ",
                             "05/06/199305/06/19x3         "})
        EXPECT_FALSE(qx::HasDatabaseShape(head)) << head;
}
