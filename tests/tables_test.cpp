/*
 * Holds the output of the table writers to exact bytes in text, CSV, TSV and JSON: lists of files,
 * problems found in a database, and the summary of one. Rows reach a RowWriter as cells through
 * Row or as records through FileRow, and what lands in a string stream is compared with literal
 * text or with the other path's output. The writer puts its header out when it is built, while
 * FileRow may hold rows back, so a stream is complete only once Finish has run or the writer is
 * gone. Number cells and text cells part ways in CSV and TSV, where only text is guarded.
 */
#include "tables.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "cp437.h"
#include "selection.h"
#include "testutil.h"

using namespace qx;

namespace {

// The number of rows goes in before the first of them, since the header already depends on the
// width of the rank column. Finish has to come before the stream is read: it closes the JSON list.
std::string Files(Format format, const std::vector<std::vector<Cell>>& rows) {
    std::ostringstream out;
    RowWriter writer(out, format, Shape::Files, rows.size());
    for (const auto& row : rows)
        writer.Row(row);
    writer.Finish();
    return out.str();
}

// The date is a plain text cell, so it comes out just as the caller spells it; nothing here turns
// 05/04/1993 into 1993-05-04.
std::vector<Cell> FileRow(int rank, const char* name, int count, const char* date) {
    return {NumberCell(rank), TextCell(name), NumberCell(count), TextCell(date)};
}

}  // namespace

TEST(Tables, EachFormatOfTheSameRows) {
    // One plain row, one with a comma, quotes, a negative count and a date left in another form,
    // and one whose name holds a code page 437 letter, two control bytes and a backslash.
    const std::vector<std::vector<Cell>> rows = {
        FileRow(1, "CHESS.ZIP", 117, "1993-05-04"),
        FileRow(2, "A,\"B\".ZIP", -5, "13/01/1993"),
        FileRow(3, "caf\x82\x01\t\\", 32767, "1993-05-05"),
    };
    EXPECT_EQ(Files(Format::Text, rows),
              "Rank  Name           Count  Last download\n"
              "   1  CHESS.ZIP        117  1993-05-04\n"
              "   2  A,\"B\".ZIP         -5  13/01/1993\n"
              "   3  café☺○\\        32767  1993-05-05\n");
    EXPECT_EQ(Files(Format::Csv, rows),
              "rank,name,count,last_download\r\n"
              "1,CHESS.ZIP,117,1993-05-04\r\n"
              "2,\"A,\"\"B\"\".ZIP\",-5,13/01/1993\r\n"
              "3,café☺○\\,32767,1993-05-05\r\n");
    // The second name is quoted here for its quotation marks, not its comma. The tab in the third
    // has become the symbol ○ before the field is written, so it cannot split the row.
    EXPECT_EQ(Files(Format::Tsv, rows),
              "rank\tname\tcount\tlast_download\n"
              "1\tCHESS.ZIP\t117\t1993-05-04\n"
              "2\t\"A,\"\"B\"\".ZIP\"\t-5\t13/01/1993\n"
              "3\tcafé☺○\\\t32767\t1993-05-05\n");
    EXPECT_EQ(Files(Format::Json, rows),
              "{\"files\": [\n"
              "  {\"rank\": 1, \"name\": \"CHESS.ZIP\", \"count\": 117, \"last_download\": \"1993-05-04\"},\n"
              "  {\"rank\": 2, \"name\": \"A,\\\"B\\\".ZIP\", \"count\": -5, \"last_download\": \"13/01/1993\"},\n"
              "  {\"rank\": 3, \"name\": \"café\\u0001\\t\\\\\", \"count\": 32767, \"last_download\": \"1993-05-05\"}\n"
              "]}\n");
}

TEST(Tables, NoRows) {
    // An empty list still has its header, and in JSON the brackets close on the same line instead
    // of around a line break.
    EXPECT_EQ(Files(Format::Text, {}), "Rank  Name           Count  Last download\n");
    EXPECT_EQ(Files(Format::Csv, {}), "rank,name,count,last_download\r\n");
    EXPECT_EQ(Files(Format::Json, {}), "{\"files\": []}\n");
}

TEST(Tables, RankWidensWithTheRows) {
    std::ostringstream out;
    // The last argument sets the rank column: 123456 has six digits, so the heading Rank, four
    // wide, gets two spaces before it and the other columns keep their widths.
    RowWriter writer(out, Format::Text, Shape::Files, 123456);
    writer.Row(FileRow(123456, "A", 1, "1993-05-04"));
    // The stream is read with no Finish: a row given as cells is already there, and the text form
    // needs no closing line.
    EXPECT_EQ(out.str(),
              "  Rank  Name           Count  Last download\n"
              "123456  A                  1  1993-05-04\n");
}

TEST(Tables, Escaping) {
    // Only bytes below 0x20, the quotation mark and the backslash are escaped. 0x7F and the UTF-8
    // bytes of é pass through unchanged.
    EXPECT_EQ(JsonString("a\"b\\c\n\r\t\x01\x1f\x7f é"), "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u001f\x7f é\"");
    EXPECT_EQ(CsvField("plain"), "plain");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
    // A lone carriage return needs quotes as much as a line feed does, since a reader may end the
    // row at either.
    EXPECT_EQ(CsvField("cr\r"), "\"cr\r\"");
    // TSV quotes as CSV does, as spreadsheets and sqlite3 read it: a
    // backslash is a character like any other.
    EXPECT_EQ(TsvField("a\tb\nc\rd\\e"), "\"a\tb\nc\rd\\e\"");
    EXPECT_EQ(TsvField("\"QUOTE\".ZIP"), "\"\"\"QUOTE\"\".ZIP\"");
    // A comma does not separate fields in TSV, so it calls for no quotes there.
    EXPECT_EQ(TsvField("a,b"), "a,b");
}

TEST(Tables, AFieldASpreadsheetWouldEvaluateIsGuarded) {
    const struct {
        const char* field;
        const char* csv;
        const char* tsv;
    } cases[] = {
        {"=SUM(A1)", "'=SUM(A1)", "'=SUM(A1)"},
        {"+1", "'+1", "'+1"},
        {"-01.ZIP", "'-01.ZIP", "'-01.ZIP"},
        {"@X", "'@X", "'@X"},
        {"\tX", "'\tX", "\"'\tX\""},
        {"\rX", "\"'\rX\"", "\"'\rX\""},
        {"'Q", "''Q", "''Q"},
        {"=a,\"b\"", "\"'=a,\"\"b\"\"\"", "\"'=a,\"\"b\"\"\""},
        // A text that begins with a minus sign is guarded whatever follows
        // (a number is a cell of its own, never guarded); one later in the
        // field is no sign.
        {"-5", "'-5", "'-5"},
        {"-05", "'-05", "'-05"},
        {"A=B-C", "A=B-C", "A=B-C"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // The guard goes on before the quoting, so it ends up inside the quotes: =a,"b" becomes
        // '=a,"b" and then "'=a,""b""". A name that already begins with ' gets a second one, so
        // that taking one off gives the name back.
        EXPECT_EQ(CsvField(c.field), c.csv) << c.field;
        EXPECT_EQ(TsvField(c.field), c.tsv) << c.field;
    }
}

// A name that a spreadsheet would take for a value (a number, a date, a
// time, a truth value) or trim is guarded in csv and tsv with the ' that
// import takes off again, so that the spreadsheet keeps it as it stands;
// numbers are not, nor the dates of last_download, which a spreadsheet may
// read as dates and import reads back in the forms it writes.
TEST(Tables, ANameASpreadsheetWouldRewriteIsGuarded) {
    // The first six names would each be changed: 0012 would lose its zeros, 1E10 become a number,
    // 12/25 a date. The seventh shows that an ordinary name gets no guard. The count of -5 is a
    // number cell and stays bare, though the text -5 would be guarded.
    const std::vector<std::vector<Cell>> rows = {
        FileRow(1, "0012", -5, "1993-05-04"), FileRow(2, "00.50", 2, "1993-05-04"),
        FileRow(3, "1E10", 2, "1993-05-04"),  FileRow(4, "false", 2, "1993-05-04"),
        FileRow(5, "12/25", 2, "1993-05-04"), FileRow(6, " LEAD.ZIP", 2, "1993-05-04"),
        FileRow(7, "CHESS.ZIP", 2, "1993-05-04"),
    };
    EXPECT_EQ(Files(Format::Csv, rows),
              "rank,name,count,last_download\r\n"
              "1,'0012,-5,1993-05-04\r\n"
              "2,'00.50,2,1993-05-04\r\n"
              "3,'1E10,2,1993-05-04\r\n"
              "4,'false,2,1993-05-04\r\n"
              "5,'12/25,2,1993-05-04\r\n"
              "6,' LEAD.ZIP,2,1993-05-04\r\n"
              "7,CHESS.ZIP,2,1993-05-04\r\n");
    // One guarded name and one plain name are enough to show that TSV follows the same rule.
    EXPECT_EQ(Files(Format::Tsv, {rows[0], rows[6]}),
              "rank\tname\tcount\tlast_download\n"
              "1\t'0012\t-5\t1993-05-04\n"
              "7\tCHESS.ZIP\t2\t1993-05-04\n");
}

TEST(Tables, ProblemsOfCheck) {
    // A problem of the header belongs to no record, so its record number and name are null cells,
    // which each form has to show in its own way.
    const std::vector<Cell> header = {TextCell("header"), NullCell(), NullCell(), TextCell("bad-flag"),
                                      TextCell("update flag 'x' is neither y nor n"), TextCell("problem")};
    const std::vector<Cell> record = {TextCell("record"), NumberCell(7), TextCell("A\x01.ZIP"),
                                      TextCell("control-bytes"), TextCell("the name holds the control byte 0x01"),
                                      TextCell("problem")};
    const std::vector<Cell> warning = {TextCell("record"), NumberCell(2), TextCell("B.ZIP"),
                                       TextCell("count-saturated"), TextCell("count 32767 is the most"),
                                       TextCell("warning")};
    // The line for people leaves null cells out altogether, and names the severity only when it is
    // a warning; the word problem is not printed.
    std::ostringstream text;
    WriteProblemLine(text, "db/GT_DWNLD.DBS", header);
    WriteProblemLine(text, "db/GT_DWNLD.DBS", record);
    WriteProblemLine(text, "db/GT_DWNLD.DBS", warning);
    EXPECT_EQ(text.str(),
              "db/GT_DWNLD.DBS: header: bad-flag: update flag 'x' is neither y nor n\n"
              "db/GT_DWNLD.DBS: record 7 (A☺.ZIP): control-bytes: the name holds the control byte 0x01\n"
              "db/GT_DWNLD.DBS: record 2 (B.ZIP): warning: count-saturated: count 32767 is the most\n");

    std::ostringstream json;
    // The count given is 0 although two rows follow: for this shape it is no limit on the rows.
    RowWriter writer(json, Format::Json, Shape::Problems, 0);
    writer.Row(header);
    writer.Row(record);
    writer.Finish();
    EXPECT_EQ(json.str(),
              "{\"problems\": [\n"
              "  {\"where\": \"header\", \"record\": null, \"name\": null, \"code\": \"bad-flag\", "
              "\"detail\": \"update flag 'x' is neither y nor n\", \"severity\": \"problem\"},\n"
              "  {\"where\": \"record\", \"record\": 7, \"name\": \"A\\u0001.ZIP\", \"code\": \"control-bytes\", "
              "\"detail\": \"the name holds the control byte 0x01\", \"severity\": \"problem\"}\n"
              "]}\n");

    // A null cell is an empty field in CSV, so the header's row has three commas together:
    // header,,,bad-flag. In JSON the same cells are the word null, without quotes.
    std::ostringstream csv;
    RowWriter rows(csv, Format::Csv, Shape::Problems, 0);
    rows.Row(header);
    rows.Row(warning);
    EXPECT_EQ(csv.str(), "where,record,name,code,detail,severity\r\n"
                         "header,,,bad-flag,update flag 'x' is neither y nor n,problem\r\n"
                         "record,2,B.ZIP,count-saturated,count 32767 is the most,warning\r\n");
}

TEST(Tables, Info) {
    InfoValues info;
    info.path = "/srv/bbs/GT_DWNLD.DBS";
    info.records = 2;
    // The first date is a real one and comes out as 1993-04-01; the second has an x in its day, so
    // every form shows it as it stands.
    info.hed = qxtest::Header("04/01/1993", "05/0x/1993", 159, 12, 'n');
    info.sum_of_counts = -3;
    info.trailing_bytes = 5;
    const struct {
        Format format;
        const char* out;
    } cases[] = {
        {Format::Text,
         "path:             /srv/bbs/GT_DWNLD.DBS\n"
         "records:          2\n"
         "start date:       1993-04-01\n"
         "last date:        05/0x/1993\n"
         "downloads:        159\n"
         "CD-ROM transfers: 12\n"
         "update flag:      n\n"
         "sum of counts:    -3\n"
         "trailing bytes:   5\n"},
        {Format::Csv,
         "path,records,start_date,last_date,downloads,cdrom,update,sum_of_counts,trailing_bytes\r\n"
         "/srv/bbs/GT_DWNLD.DBS,2,1993-04-01,05/0x/1993,159,12,n,-3,5\r\n"},
        {Format::Tsv,
         "path\trecords\tstart_date\tlast_date\tdownloads\tcdrom\tupdate\tsum_of_counts\ttrailing_bytes\n"
         "/srv/bbs/GT_DWNLD.DBS\t2\t1993-04-01\t05/0x/1993\t159\t12\tn\t-3\t5\n"},
        {Format::Json,
         "{\"path\": \"/srv/bbs/GT_DWNLD.DBS\", \"records\": 2, \"start_date\": \"1993-04-01\", "
         "\"last_date\": \"05/0x/1993\", \"downloads\": 159, \"cdrom\": 12, \"update\": \"n\", "
         "\"sum_of_counts\": -3, \"trailing_bytes\": 5}\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        WriteInfo(out, c.format, info);
        EXPECT_EQ(out.str(), c.out);
    }
}

// A long list writes its rows without cells; every row must come out as its
// cells would, in every form, whatever the name, count and date, and in the
// order given when rows of both kinds are mixed.
TEST(Tables, FileRowsAsTheirCells) {
    std::vector<FILCTR_REC> recs;
    const char* const names[] = {"CHESS.ZIP", "A,\"B\".ZIP", "TAB\tBACK\\", "caf\x82.zip", "A\x01.ZIP", "=SUM(A1)",
                                 "VERYLONGNAME", "", "  LEAD", "\x7F"};
    // Real and impossible days side by side: 1993 had no 29 February, 2000 did. The last holds a
    // high byte and a control byte, so a date too may need converting.
    const char* const dates[] = {"05/04/1993", "13/01/1993", "02/29/1993", "02/29/2000", "12/31/9999", "\x82\x01/ 1/1993"};
    const std::int16_t counts[] = {0, 1, -5, 32767, -32768, 117};
    // Sixty records go twice through the 30 pairings that steps of 10 and 6 allow, the second time
    // with other ranks. Counts and dates share an index, so each count keeps one date.
    for (std::size_t i = 0; i < 60; i++)
        recs.push_back(qxtest::Record(names[i % 10], counts[i % 6], dates[i % 6]));
    for (Format format : {Format::Text, Format::Csv, Format::Tsv, Format::Json}) {
        std::ostringstream cells, direct;
        // A total of 60000 makes the rank column five wide, while the ranks run from 1 to 58824,
        // so the padding is tried with numbers of several lengths.
        RowWriter by_cells(cells, format, Shape::Files, recs.size() * 1000);
        RowWriter by_hand(direct, format, Shape::Files, recs.size() * 1000);
        for (std::size_t i = 0; i < recs.size(); i++) {
            const std::size_t rank = i * 997 + 1;
            by_cells.Row(FileCells(rank, recs[i]));
            // Rows 3, 10, 17 and so on go in as cells between rows that FileRow may still be
            // holding. If Row wrote past those, the lines would come out in the wrong order.
            if (i % 7 == 3)
                by_hand.Row(FileCells(rank, recs[i]));
            else
                by_hand.FileRow(rank, recs[i]);
        }
        // Both writers must finish before the comparison, or rows still gathered would be missing
        // from one side.
        by_cells.Finish();
        by_hand.Finish();
        EXPECT_EQ(direct.str(), cells.str()) << static_cast<int>(format);
    }
}

// The rows gathered go out when the buffer fills, at Finish and when the
// writer goes, and only then.
TEST(Tables, FileRowsGoOutInLargeWrites) {
    std::ostringstream out;
    {
        // The inner block ends the writer without a call to Finish, so the last rows can reach the
        // stream only as it is destroyed. The stream is declared outside and outlives it.
        RowWriter writer(out, Format::Csv, Shape::Files, 100000);
        const std::size_t header = out.str().size();
        writer.FileRow(1, qxtest::Record("CHESS.ZIP", 117, "05/04/1993"));
        EXPECT_EQ(out.str().size(), header);
        for (std::size_t rank = 2; rank <= 100000; rank++)
            writer.FileRow(rank, qxtest::Record("CHESS.ZIP", 117, "05/04/1993"));
        // The rows come to about 3.2 million bytes, so this holds only while the buffer is smaller
        // than that.
        EXPECT_GT(out.str().size(), header);
    }
    const std::string text = out.str();
    EXPECT_TRUE(text.ends_with("\r\n100000,CHESS.ZIP,117,1993-05-04\r\n"));
    // The header and 100000 rows, one line feed each: a row lost or written twice at a flush would
    // change the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 100001);
}

// A name that is printable ASCII is written without converting it; any other
// byte, at any place of the name, makes it go through code page 437's
// conversion, which is what every row must show.
TEST(Tables, EveryByteAnywhereInANameAsConverted) {
    // Starts at 1 because the name is passed as a C string, which a zero byte would cut short.
    for (int byte = 1; byte < 256; byte++) {
        for (std::size_t at = 0; at < kNameSize; at++) {
            std::string name = "ABCDEFGHIJKL";
            name[at] = static_cast<char>(byte);
            const FILCTR_REC rec = qxtest::Record(name.c_str(), 7, "05/04/1993");
            const std::string shown = ShownName(rec.fil_name);
            std::ostringstream csv, text;
            {
                RowWriter rows(csv, Format::Csv, Shape::Files, 1);
                RowWriter people(text, Format::Text, Shape::Files, 1);
                // Drops the header each writer has already put out, so that only the row is left
                // to compare.
                csv.str("");
                text.str("");
                rows.FileRow(1, rec);
                people.FileRow(1, rec);
            }
            std::ostringstream cells;
            {
                RowWriter rows(cells, Format::Csv, Shape::Files, 1);
                cells.str("");
                rows.Row(FileCells(1, rec));
            }
            ASSERT_EQ(csv.str(), cells.str()) << byte << " at " << at;
            // The last two bytes are the row's own \r\n, control bytes themselves, so they are
            // left out of the search.
            for (char c : csv.str().substr(0, csv.str().size() - 2))
                ASSERT_FALSE(IsControlByte(c)) << byte << " at " << at;
            // Taken from the name before conversion, where one byte is one character; é would
            // count as two in UTF-8. The name shown must not exceed kNameSize, or the unsigned
            // subtraction would wrap.
            const std::string padding(kNameSize - shown.size(), ' ');
            ASSERT_EQ(text.str(), "   1  " + Cp437ToUtf8(shown, Controls::Glyphs) + padding + "       7  1993-05-04\n")
                << byte << " at " << at;
        }
    }
}
