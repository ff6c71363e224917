// qxdb import of what spreadsheets write: list's export opened and saved
// again in each of the forms a spreadsheet saves comes back as the same
// database; --update changes only the records a file names.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbsay.h"
#include "qxdb_util.h"
#include "testutil.h"

using namespace qx;
using qxtest::Record;

namespace {

using Host = qxtest::DbHost;
using Result = qxtest::DbResult;

// The total of 30000 and the CD-ROM count of 7 do not follow from the records, whose counts in
// kRecs add up to 216. An import that worked the header out anew would therefore fail the
// comparison. The flag defaults to 'y' because most of these strings are the state expected after
// a change.
std::string Db(const std::vector<FILCTR_REC>& recs, char update = 'y') {
    return qxtest::DatabaseBytes(qxtest::Header("04/01/1993", "05/06/1993", 30000, 7, update), recs);
}

// Names a spreadsheet would take for formulas or numbers, one that starts
// with the quote that guards them, and the code page's accented letters.
const std::vector<FILCTR_REC> kRecs = {
    Record("=SUM(A1)", 117, "05/04/1993"), Record("+1", 42, "12/25/1992"), Record("-01.ZIP", 12, "05/06/1993"),
    Record("@X.ZIP", 3, "01/01/1993"),     Record("'Q.ZIP", 35, "12/31/1992"), Record("caf\x82.zip", 0, "02/29/1992"),
    Record("A;B,C.ZIP", 7, "05/01/1993"),
};

// The rows as a spreadsheet holds them: UTF-8 names as shown, counts,
// dates as the database writes them.
struct Row {
    // Counts are kept as text because the sheets below add their own endings to them, such as ",0"
    // or ".0".
    std::string name, count, date;
};
// The order is that of kRecs, since the imported database is compared with it byte for byte. The
// accented name is the same in both: 0x82 in the code page, C3 A9 in UTF-8.
const std::vector<Row> kRows = {
    {"=SUM(A1)", "117", "05/04/1993"}, {"+1", "42", "12/25/1992"},   {"-01.ZIP", "12", "05/06/1993"},
    {"@X.ZIP", "3", "01/01/1993"},     {"'Q.ZIP", "35", "12/31/1992"}, {"caf\xC3\xA9.zip", "0", "02/29/1992"},
    {"A;B,C.ZIP", "7", "05/01/1993"},
};

// A date MM/DD/YYYY as YYYY-MM-DD.
std::string Iso(const std::string& date) {
    // The positions are fixed, so month and day need two digits: "05/04/1993" gives "1993", "05"
    // and "04", joined as "1993-05-04".
    return date.substr(6) + "-" + date.substr(0, 2) + "-" + date.substr(3, 2);
}

// A field quoted where the delimiter or a quote would break it.
std::string Quoted(const std::string& text, char delimiter) {
    // A;B,C.ZIP is quoted when the delimiter is a comma or a semicolon but stays bare when it is a
    // tab. Line breaks are not looked for; no name here has one.
    if (text.find_first_of(std::string(1, delimiter) + "\"") == std::string::npos)
        return text;
    std::string out = "\"";
    // A quote inside the field is doubled, so a"b becomes "a""b" with the outer quotes.
    for (char c : text)
        out += c == '"' ? "\"\"" : std::string(1, c);
    return out + "\"";
}

// UTF-8 text in UTF-16, little-endian, with its byte order mark; the text
// holds characters of two bytes at most.
std::string Utf16(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (std::size_t at = 0; at < utf8.size(); at++) {
        unsigned c = static_cast<unsigned char>(utf8[at]);
        // A byte from 0xC0 up leads a pair: its low five bits go above the low six of the next
        // byte, so C3 A9 gives 3 * 64 + 41 = 0xE9. The index moves on here, or the second byte
        // would come out again as a character of its own.
        if (c >= 0xC0)
            c = (c & 0x1F) << 6 | (static_cast<unsigned char>(utf8[++at]) & 0x3F);
        // Low byte first, to agree with the byte order mark: 0xE9 is written as E9 00.
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// What a spreadsheet writes of the rows: a header of the words given, each
// row made by `row`, a blank row of delimiters at the end.
std::string Sheet(const std::string& header, char delimiter, const std::string& eol,
                  const std::function<std::string(const Row&)>& row) {
    std::string out = header + eol;
    for (const Row& r : kRows)
        out += row(r) + eol;
    // Three delimiters make a row of four empty cells. The import has to pass over it, or it would
    // become a record without a name or be refused.
    return out + std::string(3, delimiter) + eol;
}

}  // namespace

TEST(QxdbImportSpreadsheet, ListsCsvGuardsWhatASpreadsheetWouldEvaluate) {
    Host host;
    qxtest::WriteFile(host.db(), Db(kRecs));
    // The stored order makes the export's rows follow the records, which the byte comparison after
    // the import depends on; by count, 42 would not come before 12 and 3 before 35.
    Result run = host.Run({"list", "--sort", "stored", "--format", "csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Names that start with =, +, - or @ get a quote in front. One that starts with a quote gets a
    // second, so that an import can take off exactly one and still return 'Q.ZIP as it was.
    EXPECT_EQ(run.out, "rank,name,count,last_download\r\n"
                       "1,'=SUM(A1),117,1993-05-04\r\n"
                       "2,'+1,42,1992-12-25\r\n"
                       "3,'-01.ZIP,12,1993-05-06\r\n"
                       "4,'@X.ZIP,3,1993-01-01\r\n"
                       "5,''Q.ZIP,35,1992-12-31\r\n"
                       "6,caf\xC3\xA9.zip,0,1992-02-29\r\n"
                       "7,\"A;B,C.ZIP\",7,1993-05-01\r\n");
    // And it comes back byte for byte, into any database.
    const std::string file = host.dir.File("files.csv");
    qxtest::WriteFile(file, run.out);
    // The database is given another record and the flag 'n'. A plain import replaces the records,
    // so OTHER.ZIP must be gone afterwards, and it sets the flag to 'y'.
    qxtest::WriteFile(host.db(), Db({Record("OTHER.ZIP", 1, "05/01/1993")}, 'n'));
    run = host.Run({"import", file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db(kRecs));

    run = host.Run({"list", "--sort", "stored", "--format", "tsv", "--top", "2"});
    // Tab-separated output guards the names in the same way.
    EXPECT_EQ(run.out, "rank\tname\tcount\tlast_download\n1\t'=SUM(A1)\t117\t1993-05-04\n2\t'+1\t42\t1992-12-25\n");
}

TEST(QxdbImportSpreadsheet, EveryKindASpreadsheetSavesGivesTheSameDatabase) {
    // Each spreadsheet keeps the guarding quote as part of the cell's text.
    auto guarded = [](const std::string& name) {
        // Position 0 means that the first character is one of the five; a minus further on, say,
        // adds nothing. 'Q.ZIP becomes ''Q.ZIP, as in the export.
        return name.find_first_of("=+-@'") == 0 ? "'" + name : name;
    };
    // Every kind has its own file name and options, and empty options mean that the import has to
    // find out format, encoding and delimiter by itself.
    const struct {
        const char* label;
        const char* file;
        std::vector<std::string> options;
        std::string text;
    } kinds[] = {
        {"UTF-8 with a byte order mark, CR LF, ISO dates with a time", "a.csv", {},
         "\xEF\xBB\xBF" + Sheet("Name,Count,Last_Download", ',', "\r\n", [&](const Row& r) {
             // The time after the date has to be accepted and dropped, since a record holds the
             // day alone.
             return Quoted(guarded(r.name), ',') + "," + r.count + "," + Iso(r.date) + " 00:00:00";
         })},
        {"semicolons, the database's dates, counts with a decimal comma", "b.csv", {},
         Sheet("RANK;NAME;COUNT;LAST_DOWNLOAD", ';', "\r\n", [&](const Row& r) {
             // The rank is 1 in every row, so it cannot have a say in the order or be held against
             // the file. "117,0" has to be read as 117 and not as 1170.
             return "1;" + Quoted(guarded(r.name), ';') + ";" + r.count + ",0;" + r.date;
         })},
        {"Windows-1252, dates without leading zeros, counts with a zero fraction", "c.csv",
         {"--encoding", "cp1252"},
         Sheet("last_download,count,name", ',', "\r\n", [&](const Row& r) {
             std::string name = guarded(r.name);
             // The two UTF-8 bytes of the accented letter become the single byte E9 of
             // Windows-1252. One replacement is enough, as no name has two such letters.
             if (const std::size_t at = name.find("\xC3\xA9"); at != std::string::npos)
                 name.replace(at, 2, "\xE9");
             const std::string month = r.date.substr(0, 2), day = r.date.substr(3, 2);
             // Going through a number drops the leading zeros, so "05/04/1993" is written as
             // "5/4/1993". The columns are in reverse order here, so the import has to go by the
             // header's words and not by position.
             return std::to_string(std::stoi(month)) + "/" + std::to_string(std::stoi(day)) + "/" + r.date.substr(6) +
                    "," + r.count + ".0," + Quoted(name, ',');
         })},
        {"UTF-16 with tabs, as Unicode text", "d.txt", {"--format", "csv"},
         Utf16(Sheet("name\tcount\tlast_download", '\t', "\r\n", [&](const Row& r) {
             // The ending .txt does not name a format, so --format csv is given; the tab is still
             // left for the import to find.
             return Quoted(guarded(r.name), '\t') + "\t" + r.count + "\t" + Iso(r.date);
         }))},
        {"JSON with a byte order mark", "e.json", {}, [] {
             std::string json = "\xEF\xBB\xBF{\"files\": [";
             for (const Row& r : kRows) {
                 // The comma goes before each object but the first, told by its address. Names are
                 // written without the guarding quote and without escapes: JSON cells are not
                 // evaluated, and no name here holds a double quote or a backslash.
                 json += std::string(&r == &kRows[0] ? "" : ",") + "\n{\"name\": \"" + r.name + "\", \"count\": " +
                         r.count + ".0, \"last_download\": \"" + Iso(r.date) + "\"}";
             }
             return json + "]}\n";
         }()},
    };
    for (const auto& kind : kinds) {
        Host host;
        // Each kind starts from the same other database in a fresh directory, so a result cannot
        // be left over from the kind before.
        qxtest::WriteFile(host.db(), Db({Record("OTHER.ZIP", 1, "05/01/1993")}, 'n'));
        const std::string file = host.dir.File(kind.file);
        qxtest::WriteFile(file, kind.text);
        std::vector<std::string> args = {"import", file};
        args.insert(args.end(), kind.options.begin(), kind.options.end());
        const Result run = host.Run(args);
        EXPECT_EQ(run.status, 0) << kind.label << ": " << run.err;
        EXPECT_EQ(qxtest::ReadFile(host.db()), Db(kRecs)) << kind.label;
    }
}

TEST(QxdbImportSpreadsheet, TheEncodingAndTheDelimiterWhenTheFileDoesNotTellThem) {
    Host host;
    const std::string before = Db({Record("OTHER.ZIP", 1, "05/01/1993")}, 'n');
    qxtest::WriteFile(host.db(), before);
    const std::string file = host.dir.File("in.csv");

    // Windows-1252 read as UTF-8 is refused on the line of its first
    // character that is not, with the option that reads it.
    qxtest::WriteFile(file, "name,count,last_download\nA.ZIP,1,1993-05-01\nCAF\xC9.ZIP,2,1993-05-01\n");
    Result run = host.Run({"import", file});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + file + ":3: not valid UTF-8; give --encoding utf-16 or --encoding cp1252\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);
    run = host.Run({"import", file, "--encoding", "cp1252"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(qxtest::ReadFile(host.db()),
              Db({Record("A.ZIP", 1, "05/01/1993"), Record("CAF\x90.ZIP", 2, "05/01/1993")}));

    // UTF-16 without a byte order mark is little-endian; a surrogate
    // without its pair is no UTF-16.
    qxtest::WriteFile(file, Utf16("name,count,last_download\r\nB.ZIP,3,1993-05-02\r\n").substr(2));
    run = host.Run({"import", file, "--encoding", "utf-16"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db({Record("B.ZIP", 3, "05/02/1993")}));
    // Without the option such a file is told for what it looks like, in
    // either byte order, and read as UTF-16 with it, big-endian too.
    std::string big = Utf16("name,count,last_download\r\nD.ZIP,5,1993-05-02\r\n").substr(2);
    for (std::size_t at = 0; at + 1 < big.size(); at += 2)
        std::swap(big[at], big[at + 1]);
    for (const std::string& text : {Utf16("name,count,last_download\r\nD.ZIP,5,1993-05-02\r\n").substr(2), big}) {
        qxtest::WriteFile(file, text);
        const std::string now = qxtest::ReadFile(host.db());
        run = host.Run({"import", file});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "qxdb: " + file +
                               ":1: zero bytes, as in UTF-16 without its byte order mark; give --encoding utf-16\n");
        EXPECT_EQ(qxtest::ReadFile(host.db()), now);
        run = host.Run({"import", file, "--encoding", "utf-16"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(qxtest::ReadFile(host.db()), Db({Record("D.ZIP", 5, "05/02/1993")}));
    }
    qxtest::WriteFile(file, Utf16("name,count,last_download\r\nB.ZIP,3,1993-05-02\r\n") +
                                std::string("\x00\xD8\x41\x00", 4));
    run = host.Run({"import", file});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + file + ":3: not valid UTF-16\n");

    // A header whose first delimiter is not the file's.
    qxtest::WriteFile(file, "note,x;name;count;last_download\n1,2;C.ZIP;4;1993-05-03\n");
    run = host.Run({"import", file});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: " + file + ":1: the header lacks the column 'name'\n");
    run = host.Run({"import", file, "--delimiter", ";"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db({Record("C.ZIP", 4, "05/03/1993")}));
}

// Names that spreadsheets rewrite (numbers with leading zeros, decimals,
// exponents, truth values, dates, a leading space), and names a TSV reader
// could misread (quotes, backslashes), come back through list's CSV and
// TSV byte for byte, list --bom's too; import takes TSV by its name or by
// --format tsv.
TEST(QxdbImportSpreadsheet, ListsCsvAndTsvComeBackByteForByte) {
    Host host;
    const std::vector<FILCTR_REC> recs = {
        Record("0012", 5, "05/04/1993"),       Record("12", 4, "05/04/1993"),     Record("00.50", 3, "05/04/1993"),
        Record("1E10", 2, "05/04/1993"),       Record("false", 1, "05/04/1993"),  Record("12/25", 9, "05/04/1993"),
        Record(" LEAD.ZIP", 8, "05/04/1993"),  Record("\"QUOTE\".ZIP", 7, "05/04/1993"),
        Record("A\\B,C", 6, "05/04/1993"),   Record("'APOS.ZIP", 5, "05/04/1993"), Record("MAR1", 5, "05/04/1993"),
        Record("12:30", 5, "05/04/1993"),      Record("(12)", 5, "05/04/1993"),   Record("CHESS.ZIP", 117, "05/04/1993"),
    };
    const std::string want = Db(recs);
    for (const char* form : {"csv", "tsv"}) {
        for (bool bom : {false, true}) {
            SCOPED_TRACE(std::string(form) + (bom ? " with a byte order mark" : ""));
            qxtest::WriteFile(host.db(), want);
            std::vector<std::string> args = {"list", "--sort", "stored", "--format", form};
            if (bom)
                args.push_back("--bom");
            Result run = host.Run(args);
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out.starts_with("\xEF\xBB\xBF"), bom);
            const std::string file = host.dir.File(std::string("files.") + form);
            qxtest::WriteFile(file, run.out);
            qxtest::WriteFile(host.db(), Db({Record("OTHER.ZIP", 1, "05/01/1993")}, 'n'));
            run = host.Run({"import", file});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(qxtest::ReadFile(host.db()), want);
            const std::string other = host.dir.File("files.txt");
            qxtest::WriteFile(other, qxtest::ReadFile(file));
            run = host.Run({"import", other, "--format", form, "--update"});
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(qxtest::ReadFile(host.db()), want);
        }
    }
    const Result run = host.Run({"list", "--bom"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "qxdb: --bom needs --format csv or tsv\nTry 'qxdb --help' for more information.\n");
}

// A name without the guard that a spreadsheet reads as the value of another
// record's name is what the spreadsheet may have made of that name: refused
// with its line, the database as it was, by an import and by an update; the
// guard takes it as it stands.
TEST(QxdbImportSpreadsheet, ANameASpreadsheetRewroteIsRefused) {
    const std::string before = Db({Record("00.50", 231, "05/04/1993"), Record("0012", 3, "05/04/1993"),
                                   Record("false", 2, "05/04/1993"), Record("CHESS.ZIP", 9, "05/04/1993")});
    const struct {
        const char* rows;  // after the header
        std::size_t line;
        const char* name;
        const char* other;
    } cases[] = {
        {"0.5,231,1993-05-04\n'0012,3,1993-05-04\n", 2, "0.5", "00.50"},
        {"'00.50,231,1993-05-04\n12,3,1993-05-04\n", 3, "12", "0012"},
        {"CHESS.ZIP,9,1993-05-04\nFALSE,2,1993-05-04\n", 3, "FALSE", "false"},
        // Two of one value within the file.
        {"1.5,1,1993-05-04\n'A,1,1993-05-04\n1.50,1,1993-05-04\n", 2, "1.5", "1.50"},
    };
    for (const auto& c : cases) {
        for (bool update : {false, true}) {
            SCOPED_TRACE(std::string(c.rows) + (update ? " (update)" : ""));
            Host host;
            qxtest::WriteFile(host.db(), before);
            const std::string file = host.dir.File("in.csv");
            qxtest::WriteFile(file, std::string("name,count,last_download\n") + c.rows);
            std::vector<std::string> args = {"import", file};
            if (update)
                args.push_back("--update");
            Result run = host.Run(args);
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, "qxdb: " + file + ":" + std::to_string(c.line) + ": name '" + c.name +
                                   "' is what a spreadsheet may make of '" + c.other +
                                   "', another record's name; write it '" + c.name + " to take it as it stands\n");
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(qxtest::ReadFile(host.db()), before);
        }
    }
    // Guarded, the name is the one meant, and goes in beside the other.
    Host host;
    qxtest::WriteFile(host.db(), before);
    const std::string file = host.dir.File("in.csv");
    qxtest::WriteFile(file, "name,count,last_download\n'0.5,1,1993-05-04\n");
    const Result run = host.Run({"import", file, "--update"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(qxtest::ReadFile(host.db()).find("0.5         "), std::string::npos);
}

TEST(QxdbImportUpdate, ChangesOnlyTheRecordsTheFileNamesAndAddsTheNewOnes) {
    Host host;
    const std::vector<FILCTR_REC> recs = {
        Record("CHESS.ZIP", 117, "05/04/1993"), Record("EDITOR.ZIP", 42, "05/05/1993"),
        Record("MAIL.QWK", 12, "05/06/1993"),   Record("DOOM.ZIP", 35, "12/31/1992"),
        Record("EDITOR.ZIP", 9, "05/01/1993"),  // a later record of a name, kept as it is
    };
    const std::string before = Db(recs, 'n');
    qxtest::WriteFile(host.db(), before);
    const std::string file = host.dir.File("in.csv");
    // The four rows cover the cases: a new name, a known one with new values, a known one with the
    // values it has already, and another new name.
    qxtest::WriteFile(file, "name,count,last_download\nNEW.ZIP,1,1993-05-06\nEDITOR.ZIP,50,1993-05-06\n"
                            "DOOM.ZIP,35,1992-12-31\nAND.ZIP,2,1993-05-06\n");
    // The report follows the file's order. DOOM.ZIP has no line because nothing about it changes,
    // yet it is among the 4 records imported.
    const std::string told = "added NEW.ZIP (count 1, last download 1993-05-06)\n"
                             "set EDITOR.ZIP (count 42, last download 1993-05-05) to count 50, last download 1993-05-06\n"
                             "added AND.ZIP (count 2, last download 1993-05-06)\n"
                             "imported 4 records from " + file + " (5 before)\n";
    Result run = host.Run({"import", "--update", "--dry-run", file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, told + "dry run: nothing written\n");
    // The dry run reports the same changes but leaves even the update flag at 'n'.
    EXPECT_EQ(qxtest::ReadFile(host.db()), before);

    run = host.Run({"import", "--update", file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, told);
    std::vector<FILCTR_REC> after = recs;
    // The first record called EDITOR.ZIP takes the new values in its place; the later one, at
    // index 4, keeps its count of 9.
    after[1] = Record("EDITOR.ZIP", 50, "05/06/1993");
    // New records go to the end in the order of the file, not sorted by name.
    after.push_back(Record("NEW.ZIP", 1, "05/06/1993"));
    after.push_back(Record("AND.ZIP", 2, "05/06/1993"));
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db(after));

    // Again: nothing changes, nothing is written.
    const auto written = std::filesystem::last_write_time(host.db());
    run = host.Run({"import", "--update", file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "imported 4 records from " + file + " (7 before)\n");
    // Equal contents would not show a rewrite with the same bytes, so the time of the last write
    // is compared.
    EXPECT_EQ(std::filesystem::last_write_time(host.db()), written);

    // A name twice is refused, an old one or a new one alike.
    for (const std::string twice : {"EDITOR.ZIP", "OTHER.ZIP"}) {
        qxtest::WriteFile(file, "name,count,last_download\n" + twice + ",1,1993-05-06\nX.ZIP,1,1993-05-06\n" +
                                    twice + ",2,1993-05-06\n");
        run = host.Run({"import", "--update", file});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "qxdb: " + file + ":4: name '" + twice + "' is already on line 2\n");
        // No "added" or "set" line may come out before the refusal, as it would report a change
        // that was not made.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(qxtest::ReadFile(host.db()), Db(after));
    }
}

TEST(QxdbImportUpdate, AFilteredExportEditedComesBackWithoutLosingTheRest) {
    Host host;
    const std::vector<FILCTR_REC> recs = {Record("CHESS.ZIP", 117, "05/04/1993"), Record("EDITOR.ZIP", 42, "05/05/1993"),
                                          Record("MAIL.QWK", 12, "05/06/1993")};
    qxtest::WriteFile(host.db(), Db(recs));
    // A minimum of 40 lets CHESS.ZIP and EDITOR.ZIP through and leaves out MAIL.QWK with 12, the
    // record that a plain import of this file would lose.
    Result run = host.Run({"list", "--min-count", "40", "--format", "csv"});
    ASSERT_EQ(run.status, 0);
    std::string csv = run.out;
    // The commas on both sides tie the match to a whole cell, so the digits cannot be found inside
    // a name or a date.
    csv.replace(csv.find(",117,"), 5, ",120,");
    const std::string file = host.dir.File("top.csv");
    qxtest::WriteFile(file, csv);
    run = host.Run({"import", "--update", file});
    EXPECT_EQ(run.status, 0) << run.err;
    // EDITOR.ZIP comes back with the values it had, so it counts among the 2 records without a
    // line of its own.
    EXPECT_EQ(run.out, "set CHESS.ZIP (count 117, last download 1993-05-04) to count 120, last download 1993-05-04\n"
                       "imported 2 records from " + file + " (3 before)\n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), Db({Record("CHESS.ZIP", 120, "05/04/1993"), recs[1], recs[2]}));
}

TEST(QxdbImportLines, ALineToldIntoOneBufferIsTheLineOfItsOwn) {
    const FILCTR_REC a = Record("A.ZIP", 7, "05/01/1993"), b = Record("caf\x82.zip", -2, "13/45/1993");
    // The buffer starts with text in it and is used again for each kind, so a ChangeLine that
    // appended to it, or left an old ending, would differ from the line made on its own.
    std::string line = "what was there before";
    for (int what = 0; what <= static_cast<int>(Change::What::Imported); what++) {
        // One change has all the members used here filled in, so the same values serve every kind
        // in the loop. The second record has an accented name, a negative count and a date that
        // does not exist, so both forms must also agree on odd data.
        const Change change{.what = static_cast<Change::What>(what), .before = a, .after = b, .number = 3, .into = 4,
                            .text = "in.csv", .date = {1993, 5, 6}, .flag = 'x'};
        ChangeLine(change, line);
        EXPECT_EQ(line, ChangeLine(change)) << what;
        EXPECT_FALSE(line.empty()) << what;
    }
}
