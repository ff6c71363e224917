#include "bulletin.h"

#include <gtest/gtest.h>

#include "testutil.h"

using namespace qx;
using namespace std::string_literals;
using qxtest::Record;

namespace {

const FILCTR_HED kHeader = qxtest::Header("04/01/1993", "05/06/1993", 159, 12, 'y');

// The page of a database of these records, in file order.
std::string Bull(const std::vector<FILCTR_REC>& recs, const FILCTR_HED& hed, std::string_view bbsname) {
    return CreateBull(BuildPage(qxtest::Filled(recs), hed, bbsname));
}

// The work lines of a page: each line without its five spaces and CR LF.
std::vector<std::string> WorkLines(const std::string& page) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < page.size()) {
        std::size_t end = page.find("\r\n", pos);
        EXPECT_NE(end, std::string::npos);
        EXPECT_EQ(end - pos, 63u);
        EXPECT_EQ(page.substr(pos, 5), "     ");
        lines.push_back(page.substr(pos + 5, end - pos - 5));
        pos = end + 2;
    }
    return lines;
}

// A line of the page from its glyph text, without the five leading spaces.
std::string Work(std::string_view text) {
    std::string line = qxtest::Cp437(text);
    EXPECT_EQ(line.size(), 58u) << text;
    return line;
}

}  // namespace

TEST(Bulletin, ExamplePage) {
    const std::string page = Bull({Record("EDITOR.ZIP", 42, "05/05/1993"),
                                   Record("CHESS.ZIP", 117, "05/04/1993")},
                                  kHeader, "THE BOARD");
    EXPECT_EQ(page, qxtest::Cp437(qxtest::kExamplePage));
    EXPECT_EQ(page.size(), 12u * 65);
}

TEST(Bulletin, WithoutBoardNameTheFromLineIsLeftOut) {
    const std::string page = Bull({Record("CHESS.ZIP", 117, "05/04/1993"),
                                   Record("EDITOR.ZIP", 42, "05/05/1993")},
                                  kHeader, "");
    std::string expected = qxtest::Cp437(qxtest::kExamplePage);
    expected.erase(2 * 65, 65);  // line 3
    EXPECT_EQ(page, expected);
}

TEST(Bulletin, NoFilesListed) {
    const std::string page = Bull({}, qxtest::Header("05/06/1993", "05/06/1993", 0, 0, 'y'), "");
    EXPECT_EQ(page, qxtest::Cp437("     ┌────────────────────────────────────────────────────────┐\n"
                          "     │ 10 Most Wanted Downloads                               │\n"
                          "     ├───────────────┬───────┬────────────────────────────────┤\n"
                          "     │ File Name     │ Count │             Last Download Date │\n"
                          "     ├───────────────┼───────┼────────────────────────────────┤\n"
                          "     ├───────────────┴───────┴────────────────────────────────┤\n"
                          "     │ Total Dl= 0                                            │\n"
                          "     │ Database start 05/06/1993      QXBULLT by Quillandrex  │\n"
                          "     └────────────────────────────────────────────────────────┘\n"));
}

TEST(Bulletin, ListingStopsAtTheFirstUnfilledEntry) {
    // Three records in a table of ten: the seven entries never filled count
    // 0 and sort before the negative count, which is left out.
    std::vector<std::string> lines = WorkLines(Bull({Record("A.ZIP", 3, "05/01/1993"),
                                                     Record("B.ZIP", -32768, "05/02/1993"),
                                                     Record("D.ZIP", 5, "05/03/1993")},
                                                    kHeader, ""));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[5], Work("│ D.ZIP         │     5 │                    05/03/1993  │"));
    EXPECT_EQ(lines[6], Work("│ A.ZIP         │     3 │                    05/01/1993  │"));
    EXPECT_EQ(lines[7], Work("├───────────────┴───────┴────────────────────────────────┤"));
}

TEST(Bulletin, ControlBytesShowAsQuestionMarksAndPaddingIsDropped) {
    // Each name shown without its padding of spaces and zero bytes, every
    // control byte of what is left, the board's name's too, as '?': no line
    // of the page is wider or narrower than its frame.
    const struct {
        std::string name;
        const char* shown;
    } cases[] = {
        {"\x1b[2J.ZIP", "?[2J.ZIP    "},
        {"BEL\a.ZIP", "BEL?.ZIP    "},
        {"TAB\tX.ZIP", "TAB?X.ZIP   "},
        {"CR\rX.ZIP", "CR?X.ZIP    "},
        {"EOF\x1a.ZIP", "EOF?.ZIP    "},
        {"DEL\x7f.ZIP", "DEL?.ZIP    "},
        {"PAD.ZIP\0\0\0\0\0"s, "PAD.ZIP     "},
        {"A\0B\0 \0"s, "A?B         "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        FILCTR_REC rec = Record("", 7, "05/01/1993");
        rec.fil_name = MakeFileName(c.name);
        const std::vector<std::string> lines = WorkLines(Bull({rec}, kHeader, "BOARD\x1b[5m"));
        ASSERT_EQ(lines.size(), 11u);
        EXPECT_EQ(lines[2], Work("│ From BOARD?[5m                                         │"));
        EXPECT_EQ(lines[6], Work("│ "s + c.shown + "  │     7 │                    05/01/1993  │"));
    }
}

TEST(Bulletin, ANameThatBeginsWithAZeroByteIsListed) {
    // It stands on the page with its zero byte as '?', and the files after
    // it follow.
    FILCTR_REC zero = Record("", 50, "05/03/1993");
    zero.fil_name = MakeFileName(std::string("\0ZERO.ZIP", 9));
    const std::string page = Bull({Record("EDITOR.ZIP", 42, "05/05/1993"), zero,
                                   Record("CHESS.ZIP", 117, "05/04/1993")},
                                  kHeader, "THE BOARD");
    std::string expected = qxtest::Cp437(qxtest::kExamplePage);
    expected.insert(7 * 65, qxtest::Cp437("     │ ?ZERO.ZIP     │    50 │                    05/03/1993  │\n"s));
    EXPECT_EQ(page, expected);
}

TEST(Bulletin, FieldsInTheirColumns) {
    struct Case {
        std::vector<FILCTR_REC> recs;
        FILCTR_HED hed;
        std::string bbsname;
        std::size_t line;  // index of the work line looked at
        const char* text;
    } cases[] = {
        // A count of 7: five spaces and the digit in columns 17 to 22.
        {{Record("SEVEN.ZIP", 7, "12/31/1999")}, kHeader, "", 5,
         "│ SEVEN.ZIP     │     7 │                    12/31/1999  │"},
        // A full 12-byte name and the widest counts.
        {{Record("VERYLONGNAME", 32767, "01/01/2000")}, kHeader, "", 5,
         "│ VERYLONGNAME  │ 32767 │                    01/01/2000  │"},
        // A full table lists its negative counts too, the lowest last.
        {{Record("MIN.ZIP", -32768, "05/02/1993"), Record("A.ZIP", 1, "05/01/1993"),
          Record("B.ZIP", 1, "05/01/1993"), Record("C.ZIP", 1, "05/01/1993"),
          Record("D.ZIP", 1, "05/01/1993"), Record("E.ZIP", 1, "05/01/1993"),
          Record("F.ZIP", 1, "05/01/1993"), Record("G.ZIP", 1, "05/01/1993"),
          Record("H.ZIP", 1, "05/01/1993"), Record("I.ZIP", 1, "05/01/1993")},
         kHeader, "", 14, "│ MIN.ZIP       │-32768 │                    05/02/1993  │"},
        // A board name of 47 characters ends in column 53.
        {{}, kHeader, std::string(47, 'N'), 2,
         "│ From NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN   │"},
        // Ten-digit totals: the downloads end in column 21, the CD-ROM
        // transfers in column 48.
        {{}, qxtest::Header("04/01/1993", "05/06/1993", 4294967295u, 4294967295u, 'y'), "", 6,
         "│ Total Dl= 4294967295       CDrom Dl= 4294967295        │"},
        {{}, qxtest::Header("04/01/1993", "05/06/1993", 1000000000u, 1u, 'y'), "", 6,
         "│ Total Dl= 1000000000       CDrom Dl= 1                 │"},
        // No CD-ROM transfers: the right half stays blank.
        {{}, qxtest::Header("04/01/1993", "05/06/1993", 159, 0, 'y'), "", 6,
         "│ Total Dl= 159                                          │"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = WorkLines(Bull(c.recs, c.hed, c.bbsname));
        ASSERT_LT(c.line, lines.size());
        EXPECT_EQ(lines[c.line], Work(c.text)) << c.text;
    }
}

TEST(Bulletin, BytesAreCopiedAsTheyStand) {
    // Names, dates and the board name pass through unchanged, high bytes too.
    FILCTR_REC rec = Record("caf\x82.zip", 1, "05/06/1993");
    std::vector<std::string> lines = WorkLines(Bull({rec}, kHeader, "B\x8E\x99RD"));
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[2].substr(7, 6), "B\x8E\x99RD ");
    EXPECT_EQ(lines[6].substr(2, 12), "caf\x82.zip    ");
}
