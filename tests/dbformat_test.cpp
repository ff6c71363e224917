/*
 * Pins the byte layout of a database: a header, then fixed-size records with no gaps between them.
 * Encoders are compared with bytes spelled out by hand, and decoders then read those bytes back,
 * so a mistake shared by both sides still shows. The last tests cover the rules for values that do
 * not fit: names are padded or cut, counts and totals stop at their limits.
 */
#include "dbformat.h"

#include <gtest/gtest.h>

#include "testutil.h"

using namespace qx;
using qxtest::Date;

TEST(DbFormat, HeaderBytesAreLittleEndianAndPacked) {
    FILCTR_HED hed = qxtest::Header("04/01/1993", "05/06/1993", 0x01020304u, 0xA0B0C0D0u, 'n');
    char bytes[kHedSize];
    EncodeHed(hed, bytes);
    // Low byte first: 0x01020304 becomes 04 03 02 01. Neither number has a zero byte, which would
    // end the literal early.
    const std::string want = std::string("04/01/199305/06/1993") +
                             "\x04\x03\x02\x01" "\xD0\xC0\xB0\xA0" "n";
    EXPECT_EQ(std::string(bytes, kHedSize), want);

    FILCTR_HED back = DecodeHed(bytes);
    EXPECT_EQ(back.start_date, hed.start_date);
    EXPECT_EQ(back.last_date, hed.last_date);
    EXPECT_EQ(back.num_fildls, 0x01020304u);
    EXPECT_EQ(back.num_cdroms, 0xA0B0C0D0u);
    EXPECT_EQ(back.update, 'n');
}

TEST(DbFormat, RecordBytesCarrySignedCount) {
    struct Case {
        int count;
        const char* bytes;
    } cases[] = {{1, "\x01\x00"}, {0x1234, "\x34\x12"}, {-1, "\xFF\xFF"}, {-32768, "\x00\x80"}};
    for (const Case& c : cases) {
        FILCTR_REC rec = qxtest::Record("CHESS.ZIP", c.count, "05/04/1993");
        char bytes[kRecSize];
        EncodeRec(rec, bytes);
        // The length 2 is needed because some cases hold a zero byte: -32768 is 0x8000, stored as
        // 00 80.
        EXPECT_EQ(std::string(bytes, kRecSize),
                  std::string("CHESS.ZIP   ") + std::string(c.bytes, 2) + "05/04/1993");
        FILCTR_REC back = DecodeRec(bytes);
        EXPECT_EQ(back.fil_name, rec.fil_name);
        EXPECT_EQ(back.fil_cnt, c.count);
        EXPECT_EQ(back.fil_lastdate, rec.fil_lastdate);

        // The same fields read and written where they lie.
        EXPECT_EQ(RecNameBytes(bytes), "CHESS.ZIP   ");
        EXPECT_EQ(DecodeRecCount(bytes), c.count);
        EXPECT_EQ(DecodeRecDate(bytes), rec.fil_lastdate);
        char other[kRecSize];
        // Starts with another count and date, so the final comparison fails if either write is
        // lost or spills over.
        EncodeRec(qxtest::Record("CHESS.ZIP", 7, "01/01/1990"), other);
        EncodeRecCount(other, static_cast<std::int16_t>(c.count));
        EncodeRecDate(other, rec.fil_lastdate);
        EXPECT_EQ(std::string(other, kRecSize), std::string(bytes, kRecSize));
    }
}

TEST(DbFormat, NewDatabaseIsTwentyNineBytes) {
    std::string bytes = EncodeDatabase(NewDBS(Date("12/22/2026")), {});
    // 20 bytes of dates, two zero 4-byte totals and the flag make 29.
    EXPECT_EQ(bytes, std::string("12/22/202612/22/2026") + std::string(8, '\0') + "y");
}

TEST(DbFormat, DatabaseIsHeaderThenRecordsInOrder) {
    // Deliberately not in name order, so sorting would be noticed.
    std::vector<FILCTR_REC> recs = {qxtest::Record("B.ZIP", 2, "01/02/1993"),
                                    qxtest::Record("A.ZIP", 1, "01/01/1993")};
    std::string bytes = EncodeDatabase(NewDBS(Date("01/01/1993")), recs);
    ASSERT_EQ(bytes.size(), kHedSize + 2 * kRecSize);
    EXPECT_EQ(bytes.substr(kHedSize, 12), "B.ZIP       ");
    EXPECT_EQ(bytes.substr(kHedSize + kRecSize, 12), "A.ZIP       ");
}

TEST(DbFormat, FileNamesArePaddedOrCut) {
    EXPECT_EQ(std::string(MakeFileName("A.ZIP").data(), 12), "A.ZIP       ");
    EXPECT_EQ(std::string(MakeFileName("LONGERNAME.ZIP").data(), 12), "LONGERNAME.Z");
    EXPECT_EQ(std::string(MakeFileName("").data(), 12), std::string(12, ' '));
}

TEST(DbFormat, CountsStopAtTheirLimits) {
    EXPECT_EQ(AddCount(1, 1), 2);
    EXPECT_EQ(AddCount(32766, 1), 32767);
    EXPECT_EQ(AddCount(32767, 1), 32767);
    // 60000 would wrap to -5536 in 16 bits.
    EXPECT_EQ(AddCount(30000, 30000), 32767);
    EXPECT_EQ(AddCount(-32768, -5), -32768);
    EXPECT_EQ(AddCount(-5, 1), -4);

    EXPECT_EQ(AddTotal(1, 2), 3u);
    EXPECT_EQ(AddTotal(4294967294u, 1), 4294967295u);
    EXPECT_EQ(AddTotal(4294967295u, 1), 4294967295u);
    // Unsigned 32-bit addition alone would wrap to 3705032704.
    EXPECT_EQ(AddTotal(4000000000u, 4000000000u), 4294967295u);
    EXPECT_EQ(AddTotal(0, 40000), 40000u);
}
