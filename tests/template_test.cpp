#include "template.h"

#include <regex>

#include <gtest/gtest.h>

#include "cp437.h"

#include "faultenv.h"
#include "qxdb_util.h"
#include "replacement.h"
#include "testutil.h"

using namespace qx;
using qxtest::Record;

namespace {

const FILCTR_HED kHeader = qxtest::Header("04/01/1993", "05/06/1993", 159, 12, 'y');
const CivilDate kToday{1993, 5, 6};

Page Build(const std::vector<FILCTR_REC>& recs, std::string_view board = "THE BOARD", std::size_t size = 10) {
    return BuildPage(qxtest::Filled(recs, size), kHeader, board);
}

const std::vector<FILCTR_REC> kExample = {Record("EDITOR.ZIP", 42, "05/05/1993"),
                                          Record("CHESS.ZIP", 117, "05/04/1993")};

struct Options {
    bool utf8 = false;
    Format codes = Format::Ansi;
};

// The art filled from the page; the error's words when it is refused.
std::string Fill(std::string_view art, const Page& page, Options options = {}) {
    Template parsed;
    if (std::optional<TemplateError> error = ParseTemplate(art, options.utf8, options.codes, parsed)) {
        ADD_FAILURE() << "refused at " << error->line << ":" << error->column << " " << error->text;
        return "";
    }
    return FillTemplate(parsed, page, kToday);
}

}  // namespace

// Every kind of placeholder in one template: the art's bytes (line drawing,
// ANSI codes, a '|') come out unchanged, each field in its place.
TEST(Template, EveryPlaceholderKind) {
    Page page = Build(kExample);
    page.movement = true;
    page.rows[0].move = Move{Move::Kind::Up, 2, 3};
    page.rows[1].move = Move{Move::Kind::New, 0, 0};
    const std::string art =
        "\x1b[1;33m@TITLE:26@\x1b[0m @@ @BOARD:10@|\r\n"
        "@PERIOD:8@ @TODAY@ since @START:10@\r\n"
        "\xBA@RANK01@\xBA@NAME01:12@\xBA@COUNT01@\xBA@DATE01:10@\xBA@MOVE01>3@\xBA\r\n"
        "\xBA@RANK03@\xBA@NAME03:12@\xBA@COUNT03@\xBA@DATE03:10@\xBA@MOVE03>3@\xBA\r\n"
        "@ROWS@\r\n"
        "@RANK>2@. @NAME:12@ @COUNT:6@ @DATE@ @MOVE:4@\r\n"
        "@END@\r\n"
        "Total @TOTAL>8@ CD @CDROM:4@\r\n";
    EXPECT_EQ(Fill(art, page),
              "\x1b[1;33m10 Most Wanted Downloads  \x1b[0m @ THE BOARD |\r\n"
              "         05/06/1 since 04/01/1993\r\n"
              "\xBA       1\xBA" "CHESS.ZIP   \xBA      117\xBA" "05/04/1993\xBA +2\xBA\r\n"
              "\xBA        \xBA            \xBA         \xBA          \xBA   \xBA\r\n"
              " 1. CHESS.ZIP    117    05/04/ +2  \r\n"
              " 2. EDITOR.ZIP   42     05/05/ new \r\n"
              "Total      159 CD 12  \r\n");
}

// The description's first and second lines, numbered and in the rows
// block, with the widths and alignments of every field; blank where a row
// has none, or the page none; their bytes as a name's.
TEST(Template, TheDescriptionsLines) {
    Page page = Build(kExample);
    page.described = true;
    page.rows[0].description = {"Chess for two players, with a clock", "and an opening book"};
    page.rows[1].description = {"|04Editor@X4F\x01"};
    const std::string art =
        "[@DESC01:20@][@MORE01>20@][@MORE02:6@][@DESC03:4@]\r\n"
        "@ROWS@\r\n"
        "@NAME:11@ @DESC:12@|@MORE@|\r\n"
        "@END@\r\n";
    const std::string want =
        "[Chess for two player][ and an opening book][      ][    ]\r\n"
        "CHESS.ZIP   Chess for tw|and an|\r\n"
        "EDITOR.ZIP  |04Editor@X4|      |\r\n";
    EXPECT_EQ(Fill(art, page), want);
    // In the board codes the '|' and '@' of a description are '?' (each
    // board's display files expand both); its control byte is '?' in every
    // form.
    EXPECT_NE(Fill(art, page, {false, Format::PcBoard}).find("?04Editor?X4|"), std::string::npos);
    EXPECT_EQ(Fill("@DESC02:20@", page, {false, Format::Pipe}), "?04Editor?X4F?      ");
    EXPECT_EQ(Fill("@DESC02:20@", page, {true, Format::Ansi}), "|04Editor@X4F\u263a      ");
    // A page that was not described fills them blank.
    EXPECT_EQ(Fill("[@DESC01@][@MORE01:3@]", Build(kExample)), "[        ][   ]");
}

// With a period, its words, its downloads and the day it counts from fill
// the page's fields, as the bulletin's forms give them.
TEST(Template, APeriodFillsThePagesFields) {
    Page page = Build(kExample);
    PagePeriod period;
    period.spec.kind = PeriodSpec::Kind::Days;
    period.spec.days = 7;
    period.counted_from = {1993, 4, 30};
    period.downloads = 40;
    period.cdroms = 3;
    page.period = period;
    EXPECT_EQ(Fill("@PERIOD:11@|@TOTAL:3@|@CDROM:1@|@START:10@|@TITLE:37@", page),
              "last 7 days|40 |3|04/30/1993|10 Most Wanted Downloads, last 7 days");
}

// A field as wide as its placeholder keeps the art's columns: every line
// comes out as long as it went in, the frame in its place.
TEST(Template, FieldsKeepTheArtsColumns) {
    const std::string art =
        "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\n"
        "\xB3 @NAME01@ \xB3 @COUNT01@ \xB3\n"
        "\xB3 @NAME02@ \xB3 @COUNT02@ \xB3\n"
        "\xB3 @NAME03@ \xB3 @COUNT03@ \xB3\n";
    const std::string page = Fill(art, Build(kExample));
    EXPECT_EQ(page,
              "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF\n"
              "\xB3 CHESS.ZI \xB3       117 \xB3\n"
              "\xB3 EDITOR.Z \xB3        42 \xB3\n"
              "\xB3          \xB3           \xB3\n");
    EXPECT_EQ(page.size(), art.size());
}

TEST(Template, ValuesTooLongAreCut) {
    const struct {
        std::string art;
        std::string page;
    } cases[] = {
        {"[@NAME01@]", "[CHESS.ZI]"},
        {"[@BOARD:5@]", "[THE B]"},
        {"[@TITLE@]", "[10 Most]"},
        {"[@COUNT01>2@]", "[11]"},      // a number keeps its start, as any value
        {"[@RANK01:1@]", "[1]"},
        {"[@NAME01>12@]", "[   CHESS.ZIP]"},
        {"[@COUNT02:5@]", "[42   ]"},
        {"[@START:2@]", "[04]"},
        {"[@TOTAL:999@]", "[159" + std::string(996, ' ') + "]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fill(c.art, Build(kExample)), c.page) << c.art;
}

// The fields of a row the page does not have are spaces, and so are the
// values it has none of; a block lists the rows the page has, none of an
// empty page.
TEST(Template, MissingRowsAreBlank) {
    EXPECT_EQ(Fill("[@NAME02:12@][@COUNT05@][@RANK99@][@MOVE01@][@PERIOD@]", Build(kExample)),
              "[EDITOR.ZIP  ][         ][        ][        ][        ]");
    EXPECT_EQ(Fill("<@BOARD:3@>", Build(kExample, "")), "<   >");
    EXPECT_EQ(Fill("top\n@ROWS@\n@NAME:12@\n@END@\nend\n", Build({})), "top\nend\n");
    EXPECT_EQ(Fill("[@NAME01:4@][@COUNT01>3@]", Build({})), "[    ][   ]");
}

// Row 99 is the ninety-ninth of a page of a hundred.
TEST(Template, NinetyNineNumberedRows) {
    std::vector<FILCTR_REC> recs;
    for (int i = 0; i < 100; i++)
        recs.push_back(Record(("F" + std::to_string(i) + ".ZIP").c_str(), 1000 - i, "05/01/1993"));
    EXPECT_EQ(Fill("@RANK99@@NAME99:7@@COUNT99>4@", Build(recs, "", 100)), "      99F98.ZIP 902");
}

// A value cannot move the cursor or set a colour: its control bytes are
// '?' in code page 437 and symbols in UTF-8, the byte that would begin one
// of the art's codes '?'. A UTF-8 field counts characters.
TEST(Template, ValuesCannotActOnTheScreen) {
    const struct {
        Options options;
        const char* name;
        const char* board;
        std::string art;
        std::string page;
    } cases[] = {
        {{}, "A\x01" "B\x1b[1m", "", "@NAME01:12@", "A?B?[1m     "},
        {{true, Format::Ansi}, "A\x01" "B\x1b[1m", "", "@NAME01:12@", "A☺B←[1m     "},
        {{false, Format::Pipe}, "A|07B", "X|1", "@NAME01:6@@BOARD:3@", "A?07B X?1"},
        {{false, Format::PcBoard}, "A@X1F", "", "@NAME01:5@", "A?X1F"},
        {{false, Format::Wildcat}, "@0F@", "a@b", "@NAME01:4@ @BOARD:3@", "?0F? a?b"},
        {{false, Format::CtrlA}, "\x01R", "", "@NAME01:2@", "?R"},
        {{true, Format::Pipe}, "CAF\x90|.ZIP", "", "@NAME01:6@|", "CAFÉ?.|"},
        // Every board's codes, whatever the art's: '|' and '@' are '?' beside
        // the codes of every board program, not beside ANSI.
        {{false, Format::Pipe}, "@SYSOP@", "", "@NAME01:7@", "?SYSOP?"},
        {{false, Format::CtrlA}, "|04@X1F@0F@", "", "@NAME01:11@", "?04?X1F?0F?"},
        {{false, Format::PcBoard}, "|UN", "", "@NAME01:3@", "?UN"},
        {{false, Format::Wildcat}, "|07", "", "@NAME01:3@", "?07"},
        {{false, Format::Ansi}, "|07@X1F", "", "@NAME01:7@", "|07@X1F"},
    };
    for (const auto& c : cases) {
        const Page page = Build({Record(c.name, 5, "05/01/1993")}, c.board);
        EXPECT_EQ(Fill(c.art, page, c.options), c.page) << c.art;
    }
}

// The art's own codes are taken whole: an '@' of a PCBoard or Wildcat
// code, or the final byte of an ANSI sequence, is never read as a
// placeholder, and a placeholder never begins inside a code.
TEST(Template, TheArtsCodesAreTakenWhole) {
    const Page page = Build(kExample);
    const struct {
        Format codes;
        std::string art;
        std::string page;
    } cases[] = {
        {Format::PcBoard, "@X1F@NAME01@@X07", "@X1FCHESS.ZI@X07"},
        {Format::Wildcat, "@1F@@NAME01@@07@", "@1F@CHESS.ZI@07@"},
        {Format::Wildcat, "@DATE01:4@", "05/0"},
        {Format::Ansi, "\x1b[2@@NAME01@", "\x1b[2@CHESS.ZI"},
        {Format::CtrlA, "\x01@@NAME01:4@\x01N", "\x01@CHES\x01N"},
        {Format::Pipe, "|15@NAME01@|07", "|15CHESS.ZI|07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Fill(c.art, page, {false, c.codes}), c.page) << c.art;

    // Told of other codes, the same art holds placeholders where the codes were.
    Template parsed;
    const std::optional<TemplateError> error = ParseTemplate("@X1F@NAME01@", false, Format::Ansi, parsed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->what, TemplateError::What::Unknown);
    EXPECT_EQ(error->text, "X1F");
    EXPECT_EQ(Fill("\x1b[2@NAME01@", page, {false, Format::Pipe}), "\x1b[2CHESS.ZI");
}

// @ROWS@ and @END@ alone on their lines leave their lines out; anywhere else
// they stand for nothing but themselves.
TEST(Template, RowMarkers) {
    const Page page = Build(kExample);
    EXPECT_EQ(Fill("@ROWS@@NAME:10@, @END@.", page), "CHESS.ZIP , EDITOR.ZIP, .");
    EXPECT_EQ(Fill("a\r\n@ROWS@\r\n@RANK>1@\r\n@END@\r\nb", page), "a\r\n1\r\n2\r\nb");
    EXPECT_EQ(Fill("a\n@ROWS@ \n@RANK>1@\n@END@", page), "a\n \n1\n \n2\n");
    EXPECT_EQ(Fill("@ROWS@@RANK>1@@NAME01:5@@END@", page), "1CHESS2CHESS");
    EXPECT_EQ(Fill("@ROWS@\n@RANK>1@\n@END@\n@ROWS@\n@COUNT>3@\n@END@\n", page), "1\n2\n117\n 42\n");
}

// Each fault is told with its line and the column of its '@', in
// characters, and the template is refused whole.
TEST(Template, MalformedPlaceholdersAreRefusedWithLineAndColumn) {
    using What = TemplateError::What;
    const struct {
        std::string art;
        bool utf8;
        What what;
        std::size_t line, column;
        std::string text;
    } cases[] = {
        {"ab\n  @NAME1@", false, What::NeedsRow, 2, 3, "NAME1"},
        {"@NAME00@", false, What::NeedsRow, 1, 1, "NAME00"},
        {"@COUNT100@", false, What::NeedsRow, 1, 1, "COUNT100"},
        {"@NAME01@ @FOO@", false, What::Unknown, 1, 10, "FOO"},
        {"@name01@", false, What::Unknown, 1, 1, "name01"},
        {"@NAME01X@", false, What::Unknown, 1, 1, "NAME01X"},
        {"@ NAME01@", false, What::Unknown, 1, 1, " NAME01"},
        {"@\x01@", false, What::Unknown, 1, 1, "☺"},
        {"mail sysop@board", false, What::Unclosed, 1, 11, ""},
        {"@NAME01\n@", false, What::Unclosed, 1, 1, ""},
        {"x\n\n@", false, What::Unclosed, 3, 1, ""},
        {"@TOTAL01@", false, What::TakesNoRow, 1, 1, "TOTAL01"},
        {"@ROWS01@", false, What::TakesNoRow, 1, 1, "ROWS01"},
        {"@ROWS@@END:3@", false, What::TakesNoWidth, 1, 7, "END:3"},
        {"@NAME01:0@", false, What::BadWidth, 1, 1, "NAME01:0"},
        {"@NAME01:1000@", false, What::BadWidth, 1, 1, "NAME01:1000"},
        {"@NAME01:@", false, What::BadWidth, 1, 1, "NAME01:"},
        {"@COUNT01>x@", false, What::BadWidth, 1, 1, "COUNT01>x"},
        {"@COUNT01>-5@", false, What::BadWidth, 1, 1, "COUNT01>-5"},
        {"@TODAY:3:4@", false, What::BadWidth, 1, 1, "TODAY:3:4"},
        {"x @NAME@", false, What::OutsideRows, 1, 3, "NAME"},
        {"@ROWS@@END@@MOVE:3@", false, What::OutsideRows, 1, 12, "MOVE:3"},
        {"@ROWS@\n  @ROWS@", false, What::RowsInRows, 2, 3, "ROWS"},
        {"@END@", false, What::EndWithoutRows, 1, 1, "END"},
        {"a\n @ROWS@\n@NAME@\n", false, What::RowsWithoutEnd, 2, 2, "ROWS"},
        // Columns count characters: é is two bytes of UTF-8, one of code page 437.
        {"é@FOO@", true, What::Unknown, 1, 2, "FOO"},
        {"é@FOO@", false, What::Unknown, 1, 3, "FOO"},
        {"ok\n\xE2\x94\x82 @NAME01:x@", true, What::BadWidth, 2, 3, "NAME01:x"},
        {"ok\n\xE2\x94\x82 \xFF", true, What::BadUtf8, 2, 3, ""},
        {"\xC3", true, What::BadUtf8, 1, 1, ""},
    };
    for (const auto& c : cases) {
        Template parsed;
        const std::optional<TemplateError> error = ParseTemplate(c.art, c.utf8, Format::Ansi, parsed);
        ASSERT_TRUE(error) << c.art;
        EXPECT_EQ(error->what, c.what) << c.art;
        EXPECT_EQ(error->line, c.line) << c.art;
        EXPECT_EQ(error->column, c.column) << c.art;
        EXPECT_EQ(error->text, c.text) << c.art;
    }
}

namespace {

// Text as a README shows it: no carriage returns, no blanks at line ends.
std::string AsShown(std::string text) {
    std::erase(text, '\r');
    return std::regex_replace(text, std::regex(" +\n"), "\n");
}

// The visible lines of a page: its ANSI codes taken out.
std::vector<std::string> Lines(const std::string& page) {
    std::vector<std::string> lines;
    std::string plain = std::regex_replace(page, std::regex("\x1b\\[[0-9;]*m"), "");
    std::erase(plain, '\r');
    for (std::size_t from = 0, end; (end = plain.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(plain.substr(from, end - from));
    return lines;
}

}  // namespace

// The two templates that come with the kit, on the database of the
// README's examples: they are taken as they are, their pages fit an
// 80-column screen, and the README shows the plain one and both pages.
TEST(Template, TheShippedExamplesAreTheOnesTheReadmeShows) {
    const std::string readme = AsShown(qxtest::ReadFile(std::string(QX_SOURCE_DIR) + "/README.md"));
    const FILCTR_HED hed = qxtest::Header("04/01/1993", "05/06/1993", 314, 12, 'y');
    const Page page = BuildPage(
        qxtest::Filled({Record("CHESS.ZIP", 117, "05/04/1993"), Record("FILES.BBS", 61, "05/06/1993"),
                        Record("EDITOR.ZIP", 42, "05/05/1993"), Record("DOOM1_2.ZIP", 35, "05/06/1993"),
                        Record("PKZ204G.EXE", 28, "04/30/1993"), Record("TETRIS.ZIP", 19, "05/02/1993"),
                        Record("MAIL.QWK", 12, "05/06/1993")}),
        hed, "THE BOARD");

    for (const char* name : {"top80.txt", "top10.ans"}) {
        const std::string art = qxtest::ReadFile(std::string(QX_SOURCE_DIR) + "/examples/templates/" + name);
        ASSERT_FALSE(art.empty()) << name;
        const std::string filled = Fill(art, page);
        const std::vector<std::string> lines = Lines(filled);
        ASSERT_GT(lines.size(), 10u) << name;
        for (const std::string& line : lines)
            EXPECT_LE(line.size(), 79u) << name << ": " << line;
        std::string shown;
        for (const std::string& line : lines)
            shown += Cp437ToUtf8(line) + "\n";
        EXPECT_NE(readme.find(AsShown(shown)), std::string::npos) << name << ":\n" << shown;
        EXPECT_TRUE(filled.ends_with("\r\n")) << name;
    }
    EXPECT_NE(readme.find(AsShown(qxtest::ReadFile(std::string(QX_SOURCE_DIR) + "/examples/templates/top80.txt"))),
              std::string::npos);
}

// Through qxdb top, in-process.
namespace {

const std::string kArt = "@TITLE:24@ @TODAY:10@\r\n@ROWS@\r\n@RANK>2@ @NAME:12@@COUNT>6@\r\n@END@\r\n@BOARD@\r\n";
const std::string kFilled =
    "10 Most Wanted Downloads 05/06/1993\r\n"
    " 1 CHESS.ZIP      117\r\n"
    " 2 EDITOR.ZIP      42\r\n"
    "THE BOA\r\n";

}  // namespace

TEST(TopTemplate, TheTemplateFilledIsThePage) {
    qxtest::DbHost host;
    const std::string db = qxtest::DatabaseBytes(kHeader, kExample);
    qxtest::WriteFile(host.db(), db);
    const std::string art = host.dir.File("top.tpl");
    qxtest::WriteFile(art, kArt);

    qxtest::DbResult run = host.Run({"top", "--template", art, "--name", "THE BOARD"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kFilled);

    // --top and the filters as for every form; --output writes the page.
    const std::string page = host.dir.File("BULL.TXT");
    run = host.Run({"top", "--template", art, "--top", "1", "--name", "THE BOARD", "--output", page});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(qxtest::ReadFile(page),
              "1 Most Wanted Downloads  05/06/1993\r\n 1 CHESS.ZIP      117\r\nTHE BOA\r\n");

    // UTF-8 art with Wildcat's codes.
    qxtest::WriteFile(art, "@0E@│ @NAME01@ │@07@ @BOARD:6@\n");
    run = host.Run({"top", "--template", art, "--template-encoding", "utf-8", "--template-codes", "wildcat",
                    "--name", "Café@"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "@0E@│ CHESS.ZI │@07@ Café? \n");
    EXPECT_EQ(qxtest::ReadFile(host.db()), db);
}

TEST(TopTemplate, PublishedThroughTheGate) {
    qxtest::DbHost host;
    const std::string before = qxtest::DatabaseBytes(kHeader, kExample);
    std::string marked = before;
    marked[28] = 'n';
    qxtest::WriteFile(host.db(), before);
    const std::string art = host.dir.File("top.tpl");
    qxtest::WriteFile(art, kArt);
    const std::string page = host.dir.File("BULL.TXT");

    qxtest::DbResult run =
        host.Run({"top", "--template", art, "--name", "THE BOARD", "--publish", "--output", page});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(qxtest::ReadFile(page), kFilled);
    EXPECT_EQ(qxtest::ReadFile(host.db()), marked);
}

// A template that is refused, or cannot be read, leaves everything as it
// was: nothing on standard output, no page written, the flag not set.
TEST(TopTemplate, ARefusedTemplateWritesNothing) {
    qxtest::DbHost host;
    const std::string before = qxtest::DatabaseBytes(kHeader, kExample);
    qxtest::WriteFile(host.db(), before);
    const std::string art = host.dir.File("top.tpl");
    const std::string page = host.dir.File("BULL.TXT");
    const std::string none = host.dir.File("none.tpl");
    const struct {
        std::string bytes;  // of the template
        std::vector<std::string> more;
        std::string err;
    } cases[] = {
        {"ok\r\n  @FOO@\r\n", {}, art + ":2:3: unknown placeholder @FOO@"},
        {"@@ @\r\n", {}, art + ":1:4: '@' without a closing '@' on its line (@@ writes one @)"},
        {"@NAME1@", {}, art + ":1:1: @NAME1@ needs a row number from 01 to 99"},
        {"@TOTAL01@", {}, art + ":1:1: @TOTAL01@ takes no row number"},
        {"@ROWS@@END:2@", {}, art + ":1:7: @END:2@ takes no width"},
        {"@NAME01:0@", {}, art + ":1:1: the width of @NAME01:0@ is not a whole number from 1 to 999"},
        {"@RANK@", {}, art + ":1:1: @RANK@ stands only between @ROWS@ and @END@"},
        {"@ROWS@@ROWS@", {}, art + ":1:7: @ROWS@ before the @END@ of the one before"},
        {"@END@", {}, art + ":1:1: @END@ without @ROWS@"},
        {"\n\n@ROWS@", {}, art + ":3:1: @ROWS@ without @END@"},
        {"caf\x82", {"--template-encoding", "utf-8"}, art + ":1:4: not valid UTF-8"},
        {"", {"--template", none}, none + ": " + qxtest::MissingReason(none)},
    };
    for (const auto& c : cases) {
        qxtest::WriteFile(art, c.bytes);
        for (const std::vector<std::string>& where : std::vector<std::vector<std::string>>{
                 {}, {"--output", page}, {"--publish", "--output", page}}) {
            std::vector<std::string> args = {"top", "--template", art};
            args.insert(args.end(), c.more.begin(), c.more.end());
            args.insert(args.end(), where.begin(), where.end());
            const qxtest::DbResult run = host.Run(args);
            EXPECT_EQ(run.status, 2) << c.err;
            EXPECT_EQ(run.out, "") << c.err;
            EXPECT_EQ(run.err, "qxdb: " + c.err + "\n");
            EXPECT_FALSE(qxtest::FileExists(page)) << c.err;
            EXPECT_EQ(qxtest::ReadFile(host.db()), before) << c.err;
        }
    }
}

// top --template --publish with every call of every kind made to fail in
// turn: the run publishes the whole page and marks the database, or says
// why and leaves the database as it was, the page unwritten unless only the
// mark failed. A template that cannot be read stops the run before the
// database is opened.
TEST(TopTemplate, EveryCallFailingLeavesTheOldStateOrTheNew) {
    const std::string before = qxtest::DatabaseBytes(kHeader, kExample);
    std::string marked = before;
    marked[28] = 'n';
    struct Host {
        qxtest::DbHost host;
        std::string art = host.dir.File("top.tpl"), page = host.dir.File("BULL.TXT");
    };
    auto setup = [&](Host& h) {
        qxtest::WriteFile(h.host.db(), before);
        qxtest::WriteFile(h.art, kArt);
    };
    auto run = [](Host& h, qx::Env& env) {
        return qxtest::RunDbIn(env, h.host.dir.path().c_str(),
                               {"top", "--template", h.art, "--name", "THE BOARD", "--publish", "--output", h.page});
    };
    Host first;
    setup(first);
    qxtest::FaultEnv counting;
    ASSERT_EQ(run(first, counting).status, 0);
    ASSERT_EQ(qxtest::ReadFile(first.page), kFilled);
    bool opened = false;  // the database, as the log names it
    for (const qxtest::FaultEnv::Made& made : counting.log())
        opened = opened || made.path == first.host.db();
    ASSERT_TRUE(opened);
    int runs = 0;
    for (int k = 0; k < qxtest::kCallKinds; k++) {
        const auto kind = static_cast<qxtest::Call>(k);
        for (int n = 1; n <= counting.calls(kind); n++) {
            Host h;
            setup(h);
            qxtest::FaultEnv env;
            env.FailAt(kind, n);
            const qxtest::DbResult result = run(h, env);
            const std::string label = std::string(qxtest::CallName(kind)) + " " + std::to_string(n);
            ASSERT_TRUE(env.faulted()) << label;
            runs++;
            const bool page = qxtest::FileExists(h.page);
            if (result.status == 0) {
                EXPECT_EQ(qxtest::ReadFile(h.host.db()), marked) << label;
                EXPECT_EQ(qxtest::ReadFile(h.page), kFilled) << label;
                continue;
            }
            EXPECT_EQ(result.status, 2) << label;
            EXPECT_TRUE(result.err.starts_with("qxdb: ")) << label << ": " << result.err;
            EXPECT_EQ(qxtest::ReadFile(h.host.db()), before) << label;
            if (result.err.find("cannot mark as published") != std::string::npos)
                EXPECT_EQ(qxtest::ReadFile(h.page), kFilled) << label;
            else
                EXPECT_FALSE(page) << label << ": " << result.err;
            if (env.fault_path() == h.art) {
                EXPECT_TRUE(result.err.starts_with("qxdb: " + h.art + ": ")) << label << ": " << result.err;
                for (const qxtest::FaultEnv::Made& made : env.log())
                    EXPECT_NE(made.path, h.host.db()) << label << ": the database was opened";
            }
        }
    }
    EXPECT_GT(runs, 8);
}
