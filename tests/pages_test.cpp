#include "pages.h"

#include <regex>

#include <gtest/gtest.h>

#include "bulletin.h"
#include "cp437.h"
#include "testutil.h"

using namespace qx;
using qxtest::Record;

namespace {

const FILCTR_HED kHeader = qxtest::Header("04/01/1993", "05/06/1993", 159, 12, 'y');

// The page of a table of `size` entries filled from recs in file order.
Page Build(const std::vector<FILCTR_REC>& recs, std::size_t size, std::string_view board,
           const FILCTR_HED& hed = kHeader) {
    TopTen top(size);
    for (const FILCTR_REC& rec : recs)
        AddToTable(top, rec);
    return BuildPage(top, hed, board);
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
    EXPECT_NE(page.find("<p>From Bits &amp; &lt;Bytes&gt;</p>"), std::string::npos);
    EXPECT_NE(page.find("<tr><td class=\"n\">1</td><td>&lt;b&gt;&amp;&quot;&#39;.ZIP</td><td class=\"n\">3</td>"
                        "<td>1993-05-01</td></tr>"),
              std::string::npos);
    EXPECT_NE(page.find("<td>café.ZIP</td><td class=\"n\">2</td><td>13/13/1993</td>"), std::string::npos);
    EXPECT_NE(page.find("<p>Total downloads: 159, CD-ROM transfers: 12, database start: 1993-04-01</p>"),
              std::string::npos);
    // Nothing runs and nothing is fetched.
    for (const char* never : {"<script", "src=", "href=", "http", "@import", "url("})
        EXPECT_EQ(page.find(never), std::string::npos) << never;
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
}

TEST(Pages, JsonListsInThePagesOrder) {
    EXPECT_EQ(RenderPage(Format::Json, Build(kExample, 10, "THE BOARD")),
              "{\"files\": [\n"
              "  {\"rank\": 1, \"name\": \"CHESS.ZIP\", \"count\": 117, \"last_download\": \"1993-05-04\"},\n"
              "  {\"rank\": 2, \"name\": \"EDITOR.ZIP\", \"count\": 42, \"last_download\": \"1993-05-05\"}\n"
              "]}\n");
}
