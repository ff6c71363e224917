#include "pages.h"

#include <regex>

#include <gtest/gtest.h>

#include "bulletin.h"
#include "cp437.h"
#include "qxdb_util.h"
#include "testutil.h"

using namespace qx;
using qxtest::Record;
using namespace std::string_literals;

namespace {

const FILCTR_HED kHeader = qxtest::Header("04/01/1993", "05/06/1993", 159, 12, 'y');

// The page of a table of `size` entries filled from recs in file order.
Page Build(const std::vector<FILCTR_REC>& recs, std::size_t size, std::string_view board,
           const FILCTR_HED& hed = kHeader) {
    return BuildPage(qxtest::Filled(recs, size), hed, board);
}

const std::vector<FILCTR_REC> kExample = {Record("EDITOR.ZIP", 42, "05/05/1993"),
                                          Record("CHESS.ZIP", 117, "05/04/1993")};

}  // namespace

TEST(Pages, Cp437IsTheBulletin) {
    EXPECT_EQ(RenderPage(Format::Cp437, Build(kExample, 10, "THE BOARD")),
              qxtest::Cp437(qxtest::kExamplePage));
}

TEST(Pages, Utf8IsTheBulletinWithLineFeeds) {
    EXPECT_EQ(RenderPage(Format::Utf8, Build(kExample, 10, "THE BOARD")), qxtest::kExamplePage);

    // Control bytes in a name show as symbols, and a CR or LF byte cannot
    // break the page's lines.
    const std::string page = RenderPage(Format::Utf8, Build({Record("A\r\nB\x01", 1, "05/01/1993")}, 10, ""));
    EXPECT_NE(page.find("│ A♪◙B☺         │     1 │"), std::string::npos) << page;
    EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 10);
}

TEST(Pages, AnsiIsTheBulletinInColour) {
    const std::string page = RenderPage(Format::Ansi, Build(kExample, 10, "THE BOARD"));
    const std::string plain = std::regex_replace(page, std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_EQ(plain, qxtest::Cp437(qxtest::kExamplePage));
    // The frame in cyan, a file's name in bright green, every line reset
    // before its end.
    EXPECT_EQ(page.substr(0, 13), "     \x1b[0;36m\xDA");
    EXPECT_NE(page.find("\x1b[0;36m\xB3\x1b[1;32m CHESS.ZIP     \x1b[0;36m\xB3"), std::string::npos);
    EXPECT_NE(page.find("\x1b[1;33m 10 Most Wanted Downloads"), std::string::npos);
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = page.find("\r\n", at)) != std::string::npos; at += 2, lines++)
        EXPECT_EQ(page.substr(at - 4, 4), "\x1b[0m");
    EXPECT_EQ(lines, 12u);
}

TEST(Pages, HtmlEscapesEveryText) {
    const std::string page = RenderPage(
        Format::Html,
        Build({Record("<b>&\"'.ZIP", 3, "05/01/1993"), Record("caf\x82.ZIP", 2, "13/13/1993")}, 25, "Bits & <Bytes>"));
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"));
    EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
    EXPECT_NE(page.find("<title>25 Most Wanted Downloads</title>"), std::string::npos);
    EXPECT_NE(page.find("<p style=\"white-space: pre\">From Bits &amp; &lt;Bytes&gt;</p>"), std::string::npos);
    EXPECT_NE(page.find("<tr><td class=\"n\">1</td><td style=\"white-space: pre\">&lt;b&gt;&amp;&quot;&#39;.ZIP</td><td class=\"n\">3</td>"
                        "<td>1993-05-01</td></tr>"),
              std::string::npos);
    EXPECT_NE(page.find("<td style=\"white-space: pre\">café.ZIP</td><td class=\"n\">2</td><td>13/13/1993</td>"), std::string::npos);
    EXPECT_NE(page.find("<p>Total downloads: 159, CD-ROM transfers: 12, database start: 1993-04-01</p>"),
              std::string::npos);
    // A name's spaces are spaces, its first and those in a row too, which
    // the style of its cell keeps from folding: the text of the cell is the
    // name, and a leading space is not code page 437's no-break space 0xFF.
    const std::string spaced =
        RenderPage(Format::Html, Build({Record(" LEAD", 3, "05/01/1993"), Record("A  B   C.Z", 2, "05/01/1993"),
                                        Record("\xFFLEAD", 1, "05/01/1993")},
                                       10, "  THE  BOARD"));
    EXPECT_NE(spaced.find("<td style=\"white-space: pre\"> LEAD</td>"), std::string::npos) << spaced;
    EXPECT_NE(spaced.find("<td style=\"white-space: pre\">A  B   C.Z</td>"), std::string::npos) << spaced;
    EXPECT_NE(spaced.find("<td style=\"white-space: pre\">\u00A0LEAD</td>"), std::string::npos) << spaced;
    EXPECT_NE(spaced.find("<p style=\"white-space: pre\">From   THE  BOARD</p>"), std::string::npos) << spaced;
    EXPECT_EQ(spaced.find("&nbsp;"), std::string::npos) << spaced;
    EXPECT_NE(spaced.find("<h1>10 Most Wanted Downloads</h1>"), std::string::npos) << spaced;
    // Nothing runs and nothing is fetched.
    for (const char* never : {"<script", "src=", "href=", "http", "@import", "url("})
        EXPECT_EQ(page.find(never), std::string::npos) << never;
}

// The one html ranking of top's page and the report's: the move's column
// with movement, the bars' column when asked for, each bar a share of the
// first row's count and none for a count below 1.
TEST(Pages, HtmlRankingWithMovesAndBars) {
    Page page = Build({Record("CHESS.ZIP", 8, "05/04/1993"), Record("A&B.ZIP", 2, "13/13/1993"),
                       Record("NIL.ZIP", 0, "05/04/1993")},
                      10, "");
    page.movement = true;
    page.rows[0].move = Move{Move::Kind::Up, 2, 3};
    page.rows[1].move = Move{Move::Kind::New, 0, 0};
    page.rows[2].move = Move{Move::Kind::Same, 0, 3};
    EXPECT_EQ(HtmlRanking(page, Bars::Scaled, Descriptions::UnderName),
              "<table class=\"ranking\">\n"
              "<thead><tr><th class=\"n\">Rank</th><th>Move</th><th>File name</th><th class=\"n\">Count</th>"
              "<th>Last download</th><th class=\"bars\">Downloads</th></tr></thead>\n"
              "<tbody>\n"
              "<tr><td class=\"n\">1</td><td class=\"up\">\u25B2 2</td><td style=\"white-space: pre\">CHESS.ZIP</td><td class=\"n\">8</td>"
              "<td>1993-05-04</td><td class=\"bars\"><div class=\"bar\" style=\"width: 100.0%\"></div></td></tr>\n"
              "<tr><td class=\"n\">2</td><td class=\"new\">new</td><td style=\"white-space: pre\">A&amp;B.ZIP</td><td class=\"n\">2</td>"
              "<td>13/13/1993</td><td class=\"bars\"><div class=\"bar\" style=\"width: 25.0%\"></div></td></tr>\n"
              "<tr><td class=\"n\">3</td><td class=\"same\">=</td><td style=\"white-space: pre\">NIL.ZIP</td><td class=\"n\">0</td>"
              "<td>1993-05-04</td><td class=\"bars\"><div class=\"bar\" style=\"width: 0.0%\"></div></td></tr>\n"
              "</tbody>\n"
              "</table>\n");
    page.movement = false;
    page.rows.resize(1);
    EXPECT_EQ(HtmlRanking(page, Bars::None, Descriptions::Column),
              "<table>\n"
              "<thead><tr><th class=\"n\">Rank</th><th>File name</th><th class=\"n\">Count</th>"
              "<th>Last download</th></tr></thead>\n"
              "<tbody>\n"
              "<tr><td class=\"n\">1</td><td style=\"white-space: pre\">CHESS.ZIP</td><td class=\"n\">8</td><td>1993-05-04</td></tr>\n"
              "</tbody>\n"
              "</table>\n");
}

TEST(Pages, MarkdownTable) {
    FILCTR_HED hed = kHeader;
    hed.num_cdroms = 0;
    EXPECT_EQ(RenderPage(Format::Markdown, Build({Record("GT_*A|B.ZIP", 3, "05/01/1993")}, 5, "THE BOARD", hed)),
              "# 5 Most Wanted Downloads\n"
              "\n"
              "From THE BOARD\n"
              "\n"
              "| Rank | File name | Count | Last download |\n"
              "|-----:|-----------|------:|---------------|\n"
              "| 1 | GT\\_\\*A\\|B.ZIP | 3 | 1993-05-01 |\n"
              "\n"
              "Total downloads: 159, database start: 1993-04-01\n");

    // What some Markdown reads as HTML or as markup of its own is an entity,
    // which every one of them shows as its character; the rest of the
    // markup goes behind a backslash.
    const std::string page =
        RenderPage(Format::Markdown, Build({Record("<b>&~1^2$3", 3, "05/01/1993"), Record("\\`[x]", 2, "05/01/1993")},
                                           10, "Bits & <Bytes>"));
    EXPECT_NE(page.find("From Bits &amp; &lt;Bytes&gt;\n"), std::string::npos) << page;
    EXPECT_NE(page.find("| 1 | &lt;b&gt;&amp;&#126;1&#94;2&#36;3 | 3 |"), std::string::npos) << page;
    EXPECT_NE(page.find("| 2 | \\\\\\`\\[x\\] | 2 |"), std::string::npos) << page;
    for (const char* never : {"<", ">", "\\<", "\\&", "\\~"})
        EXPECT_EQ(page.find(never), std::string::npos) << never;
}

TEST(Pages, JsonListsInThePagesOrder) {
    EXPECT_EQ(RenderPage(Format::Json, Build(kExample, 10, "THE BOARD")),
              "{\"board\": \"THE BOARD\", \"title\": \"10 Most Wanted Downloads\", \"downloads\": 159, \"cdrom\": 12, "
         "\"start_date\": \"1993-04-01\", \"files\": [\n"
              "  {\"rank\": 1, \"name\": \"CHESS.ZIP\", \"count\": 117, \"last_download\": \"1993-05-04\"},\n"
              "  {\"rank\": 2, \"name\": \"EDITOR.ZIP\", \"count\": 42, \"last_download\": \"1993-05-05\"}\n"
              "]}\n");
}

namespace {

// A database of the example's files and one whose stored name begins with
// a zero byte, between them by count: the page of top lists all three.
std::string ZeroNameDatabase() {
    FILCTR_REC zero = Record("", 50, "05/03/1993");
    zero.fil_name = MakeFileName(std::string("\0ZERO.ZIP", 9));
    return qxtest::DatabaseBytes(kHeader, {Record("EDITOR.ZIP", 42, "05/05/1993"), zero,
                                           Record("CHESS.ZIP", 117, "05/04/1993")});
}

// The example page with the line of that name inserted above EDITOR.ZIP's,
// in glyph text; its zero byte as `zero`.
std::string ZeroNamePage(std::string_view zero) {
    std::string page = qxtest::kExamplePage;
    const std::size_t editor = page.find("     │ EDITOR.ZIP");
    page.insert(editor, "     │ " + std::string(zero) + "ZERO.ZIP     │    50 │                    05/03/1993  │\n");
    return page;
}

qxtest::DbResult RunTop(const qxtest::DbHost& host, const std::string& format, const std::string& board) {
    return host.Run({"top", "--format", format, "--name", board});
}

}  // namespace

// Through qxdb's top, in-process: every form lists the name that begins
// with a zero byte in its place, with the rows below it.
TEST(TopForms, ANameThatBeginsWithAZeroByteIsListedInEveryForm) {
    qxtest::DbHost host;
    qxtest::WriteFile(host.db(), ZeroNameDatabase());
    // The code page 437 forms write the zero byte as '?', as every control
    // byte.
    const std::string cp437 = qxtest::Cp437(ZeroNamePage("?"));
    struct Case {
        const char* format;
        std::string page;  // the whole page, or a piece of it
        bool whole;
    } cases[] = {
        {"cp437", cp437, true},
        // A zero byte shows as a blank, as on a code page 437 screen.
        {"utf8", ZeroNamePage(" "), true},
        {"html",
         "<tbody>\n"
         "<tr><td class=\"n\">1</td><td style=\"white-space: pre\">CHESS.ZIP</td><td class=\"n\">117</td><td>1993-05-04</td></tr>\n"
         "<tr><td class=\"n\">2</td><td style=\"white-space: pre\"> ZERO.ZIP</td><td class=\"n\">50</td><td>1993-05-03</td></tr>\n"
         "<tr><td class=\"n\">3</td><td style=\"white-space: pre\">EDITOR.ZIP</td><td class=\"n\">42</td><td>1993-05-05</td></tr>\n"
         "</tbody>\n",
         false},
        {"markdown",
         "# 10 Most Wanted Downloads\n"
         "\n"
         "From THE BOARD\n"
         "\n"
         "| Rank | File name | Count | Last download |\n"
         "|-----:|-----------|------:|---------------|\n"
         "| 1 | CHESS.ZIP | 117 | 1993-05-04 |\n"
         "| 2 | &#32;ZERO.ZIP | 50 | 1993-05-03 |\n"
         "| 3 | EDITOR.ZIP | 42 | 1993-05-05 |\n"
         "\n"
         "Total downloads: 159, CD-ROM transfers: 12, database start: 1993-04-01\n",
         true},
        {"json",
         "{\"board\": \"THE BOARD\", \"title\": \"10 Most Wanted Downloads\", \"downloads\": 159, \"cdrom\": 12, "
         "\"start_date\": \"1993-04-01\", \"files\": [\n"
         "  {\"rank\": 1, \"name\": \"CHESS.ZIP\", \"count\": 117, \"last_download\": \"1993-05-04\"},\n"
         "  {\"rank\": 2, \"name\": \"\\u0000ZERO.ZIP\", \"count\": 50, \"last_download\": \"1993-05-03\"},\n"
         "  {\"rank\": 3, \"name\": \"EDITOR.ZIP\", \"count\": 42, \"last_download\": \"1993-05-05\"}\n"
         "]}\n",
         true},
    };
    for (const Case& c : cases) {
        const qxtest::DbResult run = RunTop(host, c.format, "THE BOARD");
        EXPECT_EQ(run.status, 0) << c.format << ": " << run.err;
        if (c.whole)
            EXPECT_EQ(run.out, c.page) << c.format;
        else
            EXPECT_NE(run.out.find(c.page), std::string::npos) << c.format << ":\n" << run.out;
    }

    // ansi: the cp437 page in colour, the name's line green between its rules.
    const qxtest::DbResult run = RunTop(host, "ansi", "THE BOARD");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::regex_replace(run.out, std::regex("\x1b\\[[0-9;]*m"), ""), cp437);
    EXPECT_NE(run.out.find("     \x1b[0;36m\xB3\x1b[1;32m ?ZERO.ZIP     \x1b[0;36m\xB3"
                           "\x1b[1;32m    50 \x1b[0;36m\xB3\x1b[1;32m                    "
                           "05/03/1993  \x1b[0;36m\xB3\x1b[0m\r\n"s),
              std::string::npos);
}

// The colours follow what each line is, never the bytes it holds: a board
// and names of line-drawing bytes (a rule's 0xC4 among them) are coloured
// as any other text.
TEST(TopForms, AnsiColoursDoNotFollowTheBytesOfNamesOrBoard) {
    qxtest::DbHost host;
    const std::string rules = "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";
    qxtest::WriteFile(host.db(), qxtest::DatabaseBytes(kHeader, {Record(rules.c_str(), 9, "05/01/1993"),
                                                                 Record("\xB3\xC5\xB3.ZIP", 7, "05/02/1993")}));
    // The board's name as typed (UTF-8), in code page 437 "─┼─│┌┐".
    const qxtest::DbResult run = RunTop(host, "ansi", "─┼─│┌┐");
    ASSERT_EQ(run.status, 0) << run.err;

    const char* const cyan = "\x1b[0;36m";
    auto framed = [&](const char* colour, const std::string& inside) {
        return "     " + std::string(cyan) + "\xB3" + colour + inside + cyan + "\xB3\x1b[0m\r\n";
    };
    auto file = [&](const std::string& name, const std::string& count, const std::string& date) {
        const std::string green = "\x1b[1;32m";
        return "     " + std::string(cyan) + "\xB3" + green + " " + name + "  " + cyan + "\xB3" + green + count +
               " " + cyan + "\xB3" + green + std::string(20, ' ') + date + "  " + cyan + "\xB3\x1b[0m\r\n";
    };
    auto rule = [&](std::string_view glyphs) { return "     " + std::string(cyan) + qxtest::Cp437(glyphs) + "\x1b[0m\r\n"; };
    const std::string yellow = "\x1b[1;33m";
    const std::string expected =
        rule("┌────────────────────────────────────────────────────────┐") +
        framed(yellow.c_str(), " 10 Most Wanted Downloads" + std::string(31, ' ')) +
        framed(yellow.c_str(), " From \xC4\xC5\xC4\xB3\xDA\xBF" + std::string(44, ' ')) +
        rule("├───────────────┬───────┬────────────────────────────────┤") +
        "     " + cyan + "\xB3\x1b[1;37m File Name     " + cyan + "\xB3\x1b[1;37m Count " + cyan +
        "\xB3\x1b[1;37m             Last Download Date " + cyan + "\xB3\x1b[0m\r\n" +
        rule("├───────────────┼───────┼────────────────────────────────┤") +
        file(rules, "     9", "05/01/1993") +
        file("\xB3\xC5\xB3.ZIP     ", "     7", "05/02/1993") +
        rule("├───────────────┴───────┴────────────────────────────────┤") +
        framed("\x1b[0;37m", " Total Dl= 159              CDrom Dl= 12                ") +
        framed("\x1b[0;37m", " Database start 04/01/1993      QXBULLT by Quillandrex  ") +
        rule("└────────────────────────────────────────────────────────┘");
    EXPECT_EQ(run.out, expected);
}

namespace {

// The example's page with its files described: CHESS.ZIP by two lines of
// every kind of byte a description from outside may hold, EDITOR.ZIP by
// none.
const char* const kHostile = "\x1b[2J|04@X4F\x01 caf\x82 <b>&*_ \xC4";

Page Described() {
    Page page = Build(kExample, 10, "THE BOARD");
    page.described = true;
    page.rows[0].description = {kHostile, "second line"};
    return page;
}

}  // namespace

TEST(Pages, EachFormShowsTheDescriptions) {
    const Page page = Described();

    // utf8: the first line under its file, from the fifth column, within
    // the frame; a file without one has no such line; control bytes as
    // symbols.
    const std::string utf8 = RenderPage(Format::Utf8, page);
    std::string want = qxtest::kExamplePage;
    want.insert(want.find("     │ EDITOR.ZIP"),
                "     │   ←[2J|04@X4F☺ café <b>&*_ ─" + std::string(kDescriptionShown + 1 - std::string_view(kHostile).size(), ' ') + "│\n");
    EXPECT_EQ(utf8, want);

    // ansi: the same line in white, the frame cyan; its escape byte '?'.
    const std::string ansi = RenderPage(Format::Ansi, page);
    EXPECT_NE(ansi.find("     \x1b[0;36m\xB3\x1b[0;37m   ?[2J|04@X4F? caf\x82 <b>&*_ \xC4"), std::string::npos);
    // Its colours taken away, the page is the code page 437 page, whose
    // control bytes are all '?': no escape byte of the description is left.
    EXPECT_EQ(std::regex_replace(ansi, std::regex("\x1b\\[[0-9;]*m"), ""), CreateBull(page));

    // html: a column of every line, escaped.
    const std::string html = RenderPage(Format::Html, page);
    EXPECT_NE(html.find("<th>Last download</th><th>Description</th></tr>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>1993-05-04</td><td class=\"desc\">\u2190[2J|04@X4F\u263a caf\u00e9 &lt;b&gt;&amp;*_ "
                        "\u2500<br>second line</td></tr>\n"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<td>1993-05-05</td><td class=\"desc\"></td></tr>\n"), std::string::npos) << html;

    // markdown: a column, the lines one after the other, the markup escaped.
    const std::string markdown = RenderPage(Format::Markdown, page);
    EXPECT_NE(markdown.find("| Rank | File name | Count | Last download | Description |\n"
                            "|-----:|-----------|------:|---------------|-------------|\n"
                            "| 1 | CHESS.ZIP | 117 | 1993-05-04 | \u2190\\[2J\\|04&#64;X4F\u263a caf\u00e9 &lt;b&gt;&amp;\\*\\_ "
                            "\u2500 second line |\n"
                            "| 2 | EDITOR.ZIP | 42 | 1993-05-05 |  |\n"),
              std::string::npos)
        << markdown;

    // json: a field, the lines apart, null for none.
    EXPECT_EQ(RenderPage(Format::Json, page),
              "{\"board\": \"THE BOARD\", \"title\": \"10 Most Wanted Downloads\", \"downloads\": 159, "
              "\"cdrom\": 12, \"start_date\": \"1993-04-01\", \"files\": [\n"
              "  {\"rank\": 1, \"name\": \"CHESS.ZIP\", \"count\": 117, \"last_download\": \"1993-05-04\", "
              "\"description\": \"\\u001b[2J|04@X4F\\u0001 caf\u00e9 <b>&*_ \u2500\\nsecond line\"},\n"
              "  {\"rank\": 2, \"name\": \"EDITOR.ZIP\", \"count\": 42, \"last_download\": \"1993-05-05\", "
              "\"description\": null}\n"
              "]}\n");

    // A long first line is cut at the frame; a page that was not described
    // is the page it always was.
    Page long_line = page;
    long_line.rows[0].description = {std::string(200, 'x')};
    const std::string cut = RenderPage(Format::Utf8, long_line);
    EXPECT_NE(cut.find("     │   " + std::string(kDescriptionShown, 'x') + " │\n"), std::string::npos) << cut;
    Page undescribed = page;
    undescribed.described = false;
    for (PageRow& row : undescribed.rows)
        row.description.clear();
    EXPECT_EQ(RenderPage(Format::Cp437, undescribed), qxtest::Cp437(qxtest::kExamplePage));
    EXPECT_EQ(RenderPage(Format::Html, undescribed), RenderPage(Format::Html, Build(kExample, 10, "THE BOARD")));
}

TEST(Pages, TheReportShowsTheDescriptionUnderTheName) {
    Page page = Described();
    EXPECT_NE(HtmlRanking(page, Bars::Scaled, Descriptions::UnderName)
                  .find("<td style=\"white-space: pre\">CHESS.ZIP<br><span class=\"desc\">\u2190[2J|04@X4F\u263a caf\u00e9 &lt;b&gt;&amp;*_ "
                        "\u2500<br>second line</span></td><td class=\"n\">117</td>"),
              std::string::npos);
    EXPECT_EQ(HtmlRanking(page, Bars::Scaled, Descriptions::UnderName).find("<th>Description</th>"),
              std::string::npos);
}
