#include "colours.h"

#include <cctype>

#include <gtest/gtest.h>

#include "bulletin.h"
#include "pages.h"
#include "testutil.h"

using namespace qx;
using qxtest::Record;

namespace {

// A screen as a caller sees it: each character with its colours, line by
// line, and the colours each line leaves behind at its end. The decoders
// below read each form's codes as the board software does, written apart
// from the encoders so that they can disagree.
struct Shown {
    // The colour in force when the character was reached, not one stored with it in the bytes.
    Colour colour;
    char c;
    bool operator==(const Shown&) const = default;
};
struct Line {
    std::vector<Shown> cells;
    // Filled in when the line's CR LF is reached, and part of the comparison: two lines with equal
    // cells still differ if one leaves another colour behind.
    Colour end;
    bool operator==(const Line&) const = default;
};
using Screen = std::vector<Line>;

// Lets a failed comparison print a line as its text, then foreground/background numbers for each
// cell, with + for bright. The end colour is not printed, so two lines that look alike in a
// failure message differ there.
std::ostream& operator<<(std::ostream& out, const Line& line) {
    out << '"';
    for (const Shown& cell : line.cells)
        out << cell.c;
    out << "\" colours:";
    for (const Shown& cell : line.cells)
        out << ' ' << int(cell.colour.fg) << '/' << int(cell.colour.bg) << (cell.colour.bright ? "+" : "");
    return out;
}

// The PC colours by their ANSI and Synchronet number (red first).
const Hue kByAnsi[] = {Hue::Black, Hue::Red,     Hue::Green, Hue::Brown,
                       Hue::Blue,  Hue::Magenta, Hue::Cyan,  Hue::White};

// Needs Hue to be numbered in the PC's own order, blue 1 and red 4, unlike the table above. The
// mask drops the bright bit, which callers read for themselves: 14 gives hue 6, and 14 >= 8 gives
// bright.
Hue PcHue(int n) {
    return static_cast<Hue>(n & 7);
}

// Expects a hexadecimal digit, which the callers check first. Clearing bit 0x20 turns a small
// letter into its capital, so 'e' and 'E' both give 14.
int HexDigit(char c) {
    return c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10;
}

// Reads text cells and codes: `code` takes the code at `at`, if any, sets
// the colour and returns its length, else 0.
template <typename Code>
Screen Decode(std::string_view bytes, Code code) {
    // There is one open line from the start, and each CR LF closes it and opens another. A page
    // that ends in CR LF therefore leaves an empty line over, which is dropped at the end.
    Screen screen(1);
    Colour colour = kPlainColour;
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes.substr(at, 2) == "\r\n") {
            // The colour is noted but not reset, so a form that fails to return to plain colours
            // carries the wrong one into the next line, as a terminal would.
            screen.back().end = colour;
            screen.emplace_back();
            at += 2;
            continue;
        }
        // A length of 0 means that no code starts here, and the byte becomes a cell. Bytes of a
        // code leave no cell, so columns count visible characters alone.
        if (const std::size_t n = code(bytes.substr(at), colour)) {
            at += n;
            continue;
        }
        screen.back().cells.push_back({colour, bytes[at++]});
    }
    EXPECT_TRUE(screen.back().cells.empty()) << "text after the last line end";
    screen.pop_back();
    return screen;
}

Screen DecodeAnsi(std::string_view bytes) {
    return Decode(bytes, [](std::string_view t, Colour& colour) -> std::size_t {
        if (!t.starts_with("\x1b["))
            return 0;
        const std::size_t m = t.find('m');
        std::string params(t.substr(2, m - 2));
        // Ends the last number like the others, so the loop needs no case for it: "1;33" becomes
        // "1;33;" and gives 1, then 33.
        params += ';';
        for (std::size_t from = 0, semi; (semi = params.find(';', from)) != std::string::npos; from = semi + 1) {
            const int p = std::stoi(params.substr(from, semi - from));
            // Parameters apply from left to right, so the 0 of "0;36" clears bright and background
            // before cyan is set. A code without it, such as "1;33", changes brightness and
            // foreground and keeps the background in force.
            if (p == 0)
                colour = kPlainColour;
            else if (p == 1)
                colour.bright = true;
            else if (p >= 30 && p <= 37)
                colour.fg = kByAnsi[p - 30];
            else if (p >= 40 && p <= 47)
                colour.bg = kByAnsi[p - 40];
            else
                ADD_FAILURE() << "SGR " << p;
        }
        return m + 1;
    });
}

Screen DecodePipe(std::string_view bytes) {
    return Decode(bytes, [](std::string_view t, Colour& colour) -> std::size_t {
        // The size is tested before the bytes are indexed. The casts matter because isdigit is
        // undefined for a negative value, which a frame character such as \xB3 is where char is
        // signed.
        if (t.size() < 3 || t[0] != '|' || !std::isdigit(static_cast<unsigned char>(t[1])) || !std::isdigit(static_cast<unsigned char>(t[2])))
            return 0;
        const int n = (t[1] - '0') * 10 + (t[2] - '0');
        // Numbers 0 to 15 set the foreground with its brightness, 16 to 23 the background, and
        // neither touches the other. That is why a full colour takes two codes: |15|17 is 7 plus
        // bright, then 17 - 16 = 1, blue.
        if (n < 16) {
            colour.fg = PcHue(n);
            colour.bright = n >= 8;
        } else if (n < 24) {
            colour.bg = PcHue(n - 16);
        } else {
            ADD_FAILURE() << "pipe code " << n;
        }
        return 3;
    });
}

Screen DecodeCtrlA(std::string_view bytes) {
    return Decode(bytes, [](std::string_view t, Colour& colour) -> std::size_t {
        if (t.size() < 2 || t[0] != '\x01')
            return 0;
        // In the order of kByAnsi, so a letter's position is its index there: Y is at 3, which is
        // Brown. The background digits index the same table.
        const std::string_view letters = "KRGYBMCW";
        const char c = t[1];
        if (c == 'N')
            colour = kPlainColour;
        else if (c == 'H')
            colour.bright = true;
        else if (letters.find(c) != std::string_view::npos)
            colour.fg = kByAnsi[letters.find(c)];
        else if (c >= '0' && c <= '7')
            colour.bg = kByAnsi[c - '0'];
        else
            ADD_FAILURE() << "Ctrl-A " << c;
        return 2;
    });
}

// The PC's attribute byte: background in the high digit, foreground with
// its bright bit in the low one.
void SetAttribute(char high, char low, Colour& colour) {
    // For 1F this gives a blue background and bright white, since F is 7 with the bright bit; for
    // 64, a brown background and dull red. A high digit of 8 or more loses its top bit in PcHue.
    colour.bg = PcHue(HexDigit(high));
    colour.fg = PcHue(HexDigit(low));
    colour.bright = HexDigit(low) >= 8;
}

Screen DecodePcBoard(std::string_view bytes) {
    return Decode(bytes, [](std::string_view t, Colour& colour) -> std::size_t {
        if (t.size() < 4 || !t.starts_with("@X") || !std::isxdigit(static_cast<unsigned char>(t[2])) || !std::isxdigit(static_cast<unsigned char>(t[3])))
            return 0;
        SetAttribute(t[2], t[3], colour);
        return 4;
    });
}

Screen DecodeWildcat(std::string_view bytes) {
    return Decode(bytes, [](std::string_view t, Colour& colour) -> std::size_t {
        // The closing '@' is part of the code. Without it the four bytes are read as text, one
        // cell at a time.
        if (t.size() < 4 || t[0] != '@' || !std::isxdigit(static_cast<unsigned char>(t[1])) || !std::isxdigit(static_cast<unsigned char>(t[2])) || t[3] != '@')
            return 0;
        SetAttribute(t[1], t[2], colour);
        return 4;
    });
}

Screen DecodeForm(Format format, std::string_view bytes) {
    switch (format) {
    case Format::Pipe:
        return DecodePipe(bytes);
    case Format::CtrlA:
        return DecodeCtrlA(bytes);
    case Format::PcBoard:
        return DecodePcBoard(bytes);
    case Format::Wildcat:
        return DecodeWildcat(bytes);
    // Formats not named above, Cp437 among them, are read as ansi too.
    default:
        return DecodeAnsi(bytes);
    }
}

// The header Build uses unless a test passes its own, such as the copy without CD-ROMs further
// down.
const FILCTR_HED kHeader = qxtest::Header("04/01/1993", "05/06/1993", 159, 12, 'y');

Page Build(const std::vector<FILCTR_REC>& recs, std::string_view board, const FILCTR_HED& hed = kHeader) {
    return BuildPage(qxtest::Filled(recs), hed, board);
}

// The CHESS.ZIP record is the one whose line AFileLineInEachForm spells out, so its name, count
// and date must change together with that table.
const std::vector<FILCTR_REC> kExample = {Record("EDITOR.ZIP", 42, "05/05/1993"),
                                          Record("CHESS.ZIP", 117, "05/04/1993")};

// Ansi is left out because it is the form the others are compared with.
const Format kBoardForms[] = {Format::Pipe, Format::CtrlA, Format::PcBoard, Format::Wildcat};

const char* Name(Format format) {
    switch (format) {
    case Format::Pipe:
        return "pipe";
    case Format::CtrlA:
        return "ctrl-a";
    case Format::PcBoard:
        return "pcboard";
    case Format::Wildcat:
        return "wildcat";
    default:
        return "ansi";
    }
}

}  // namespace

// Each form sets a colour in its own codes, as its board software reads
// them; the table is written out by hand.
TEST(ColourCodes, EachFormWritesAColourInItsOwnCodes) {
    // Between them these cover dull and bright, and black and coloured backgrounds. Red and brown
    // also tell the two numberings apart: they are 1 and 3 in ANSI and Ctrl-A codes, but 4 and 6
    // in the PC forms.
    const Colour cyan{Hue::Cyan, Hue::Black, false};
    const Colour yellow{Hue::Brown, Hue::Black, true};
    const Colour on_blue{Hue::White, Hue::Blue, true};
    const Colour red_on_brown{Hue::Red, Hue::Brown, false};
    const struct {
        Format format;
        Colour colour;
        // Some literals in the rows are split because a hex escape takes in each hex digit that
        // follows: "\x01C" would be the single byte 0x1C, while "\x01" "C" is the code. Y, N, H
        // and the like are no hex digits and need no split.
        std::string code;
    } cases[] = {
        {Format::Ansi, cyan, "\x1b[0;36m"},
        {Format::Ansi, yellow, "\x1b[1;33m"},
        {Format::Ansi, on_blue, "\x1b[1;37;44m"},
        {Format::Ansi, red_on_brown, "\x1b[0;31;43m"},
        {Format::Pipe, cyan, "|03|16"},
        {Format::Pipe, yellow, "|14|16"},
        {Format::Pipe, on_blue, "|15|17"},
        {Format::Pipe, red_on_brown, "|04|22"},
        {Format::CtrlA, cyan, "\x01N\x01" "C"},
        {Format::CtrlA, yellow, "\x01N\x01H\x01Y"},
        {Format::CtrlA, on_blue, "\x01N\x01H\x01W\x01" "4"},
        {Format::CtrlA, red_on_brown, "\x01N\x01R\x01" "3"},
        {Format::PcBoard, cyan, "@X03"},
        {Format::PcBoard, yellow, "@X0E"},
        {Format::PcBoard, on_blue, "@X1F"},
        {Format::PcBoard, red_on_brown, "@X64"},
        {Format::Wildcat, cyan, "@03@"},
        {Format::Wildcat, yellow, "@0E@"},
        {Format::Wildcat, on_blue, "@1F@"},
        {Format::Wildcat, red_on_brown, "@64@"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColourCode(c.format, c.colour), c.code) << Name(c.format);

    // Plain is dull white on black, number 7 on 0. The ansi and Ctrl-A forms reach it with one
    // reset, the others by naming the colour.
    EXPECT_EQ(PlainCode(Format::Ansi), "\x1b[0m");
    EXPECT_EQ(PlainCode(Format::Pipe), "|07|16");
    EXPECT_EQ(PlainCode(Format::CtrlA), "\x01N");
    EXPECT_EQ(PlainCode(Format::PcBoard), "@X07");
    EXPECT_EQ(PlainCode(Format::Wildcat), "@07@");
}

// The line of a file in each form, written out: the colour is set where it
// changes, the line ends in the screen's own colours.
TEST(ColourCodes, AFileLineInEachForm) {
    const struct {
        Format format;
        // The five leading blanks have no code before them, because the line above has already
        // gone back to plain colours.
        std::string line;
    } cases[] = {
        {Format::Ansi, "     \x1b[0;36m\xB3\x1b[1;32m CHESS.ZIP     \x1b[0;36m\xB3\x1b[1;32m   117 \x1b[0;36m\xB3"
                       "\x1b[1;32m                    05/04/1993  \x1b[0;36m\xB3\x1b[0m\r\n"},
        {Format::Pipe, "     |03|16\xB3|10|16 CHESS.ZIP     |03|16\xB3|10|16   117 |03|16\xB3"
                       "|10|16                    05/04/1993  |03|16\xB3|07|16\r\n"},
        {Format::CtrlA, "     \x01N\x01" "C\xB3\x01N\x01H\x01G CHESS.ZIP     \x01N\x01" "C\xB3\x01N\x01H\x01G   117 "
                        "\x01N\x01" "C\xB3\x01N\x01H\x01G                    05/04/1993  \x01N\x01" "C\xB3\x01N\r\n"},
        {Format::PcBoard, "     @X03\xB3@X0A CHESS.ZIP     @X03\xB3@X0A   117 @X03\xB3"
                          "@X0A                    05/04/1993  @X03\xB3@X07\r\n"},
        {Format::Wildcat, "     @03@\xB3@0A@ CHESS.ZIP     @03@\xB3@0A@   117 @03@\xB3"
                          "@0A@                    05/04/1993  @03@\xB3@07@\r\n"},
    };
    for (const auto& c : cases) {
        const std::string page = RenderPage(c.format, Build(kExample, "THE BOARD"));
        EXPECT_NE(page.find(c.line), std::string::npos) << Name(c.format) << ":\n" << page;
    }
}

// Decoded back into colours and characters, every form shows the screen
// the ansi form shows: with and without a board's name and CD-ROM total,
// with no file and with a full table.
TEST(ColourCodes, EveryFormDrawsTheAnsiPage) {
    FILCTR_HED no_cdroms = kHeader;
    no_cdroms.num_cdroms = 0;
    std::vector<FILCTR_REC> full;
    for (int i = 0; i < 12; i++)
        full.push_back(Record(("FILE" + std::to_string(i) + ".ZIP").c_str(), 10 + i, "05/01/1993"));
    const Page pages[] = {
        Build(kExample, "THE BOARD"),
        Build(kExample, "", no_cdroms),
        Build({}, "A BOARD OF FORTY-SEVEN CHARACTERS, ALL OF THEM"),
        Build(full, "FULL"),
    };
    for (const Page& page : pages) {
        const Screen ansi = DecodeAnsi(RenderPage(Format::Ansi, page));
        // The ansi screen is the cp437 page, line for line.
        const std::string cp437 = RenderPage(Format::Cp437, page);
        std::string text;
        for (const Line& line : ansi) {
            for (const Shown& cell : line.cells)
                text += cell.c;
            text += "\r\n";
            EXPECT_EQ(line.end, kPlainColour);
        }
        // Stops the test here, since comparing the other forms with a wrong reference would only
        // bury the cause.
        ASSERT_EQ(text, cp437);
        for (Format format : kBoardForms) {
            const Screen screen = DecodeForm(format, RenderPage(format, page));
            // The loop below indexes both screens by the ansi line count, so the counts must agree
            // before it starts.
            ASSERT_EQ(screen.size(), ansi.size()) << Name(format);
            for (std::size_t i = 0; i < ansi.size(); i++)
                EXPECT_EQ(screen[i], ansi[i]) << Name(format) << " line " << i + 1;
        }
    }
}

// The colours are those of the page's parts; a name or board made of the
// codes of every board program cannot change one or call up anything: in
// the forms of the board programs each control byte and every '|' and '@'
// is written as '?', so that no code of any set survives, the form's own
// colours apart.
TEST(ColourCodes, NoNameCanSetAColour) {
    const std::vector<std::string> names = {
        "|04RED|07.ZI",                    // pipe colours
        "|UN|CL|PA.ZI",                    // pipe MCI codes
        "\x01R\x01H\x01" "1RED.Z",         // Ctrl-A
        "@X4FHI.ZIP",                      // PCBoard colours
        "@CLS@@USER@",                     // @-codes of PCBoard and Synchronet
        "@0F@WC.ZIP",                      // Wildcat
        "@SYSOP@.ZIP",                     // Synchronet
        "\x03" "4HEART.ZIP",                // WWIV's heart codes
        "\x1b[2J\x1b[5m.Z",                 // ANSI
    };
    std::vector<FILCTR_REC> recs, plain;
    for (std::size_t i = 0; i < names.size(); i++) {
        recs.push_back(Record(names[i].c_str(), static_cast<int>(20 - i), "05/01/1993"));
        plain.push_back(Record("AAAAAAAAAAAA", static_cast<int>(20 - i), "05/01/1993"));
    }
    const Page page = Build(recs, "|04@X4F@4F@\x01" "1@BBSNAME@");
    const Screen ansi = DecodeAnsi(RenderPage(Format::Ansi, Build(plain, "AAAAAAAAAAAAAAAAAAAAAAAAA")));
    for (Format format : kBoardForms) {
        const std::string bytes = RenderPage(format, page);
        const Screen screen = DecodeForm(format, bytes);
        ASSERT_EQ(screen.size(), ansi.size()) << Name(format);
        std::string text;
        for (std::size_t i = 0; i < screen.size(); i++) {
            ASSERT_EQ(screen[i].cells.size(), ansi[i].cells.size()) << Name(format) << " line " << i + 1;
            for (std::size_t col = 0; col < screen[i].cells.size(); col++) {
                EXPECT_EQ(screen[i].cells[col].colour, ansi[i].cells[col].colour)
                    << Name(format) << " line " << i + 1 << " column " << col;
                text += screen[i].cells[col].c;
            }
        }
        // What is left once the form's own colours are read: no byte that
        // begins a code of any board.
        for (char c : text) {
            EXPECT_FALSE(c == '|' || c == '@') << Name(format) << ": " << text;
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << Name(format);
        }
        for (const char* shown : {"?04RED?07.ZI", "?UN?CL?PA.ZI", "?R?H?1RED.Z", "?X4FHI.ZIP", "?CLS??USER?",
                                  "?0F?WC.ZIP", "?SYSOP?.ZIP", "?4HEART.ZIP", "?[2J?[5m.Z", "From ?04?X4F?4F??1?BBSNAME?"})
            EXPECT_NE(text.find(shown), std::string::npos) << Name(format) << ": " << shown;
    }
}

// CodeLength gives the bytes taken by a code at the start of the text, 0 if none starts there. An
// escape or Ctrl-A cut short counts up to the end of the text, but an unfinished pipe or '@' code
// is ordinary text. Hex digits decide for Wildcat: @DA@ is a code because D and A are digits,
// while @DATE01@ has no '@' in fourth place.
TEST(ColourCodes, CodesOfTheArtAreFoundWhole) {
    const struct {
        Format codes;
        std::string text;
        std::size_t length;
    } cases[] = {
        {Format::Ansi, "\x1b[1;33mX", 7},
        {Format::Ansi, "\x1b[2@NAME", 4},  // insert two characters: its final byte is '@'
        {Format::Ansi, "\x1b[?25h", 6},
        {Format::Ansi, "\x1b" "7", 2},
        {Format::Ansi, "\x1b[12", 4},      // cut short
        {Format::Ansi, "\x1b", 1},
        {Format::Ansi, "[1m", 0},
        {Format::Pipe, "|15X", 3},
        {Format::Pipe, "|1X", 0},
        {Format::Pipe, "||", 0},
        {Format::CtrlA, "\x01@", 2},
        {Format::CtrlA, "\x01", 1},
        {Format::CtrlA, "A", 0},
        {Format::PcBoard, "@X1Fa", 4},
        {Format::PcBoard, "@x1F", 0},
        {Format::PcBoard, "@X1", 0},
        {Format::PcBoard, "@NAME01@", 0},
        {Format::Wildcat, "@1f@", 4},
        {Format::Wildcat, "@DA@", 4},
        {Format::Wildcat, "@DATE01@", 0},
        {Format::Wildcat, "@@", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CodeLength(c.codes, c.text), c.length) << Name(c.codes) << " " << c.text;
}

TEST(ColourCodes, NoDescriptionCanSetAColour) {
    Page page = Build(kExample, "THE BOARD");
    page.described = true;
    page.rows[0].description = {"|12@X1F\x01R @0F@\x1b[5m |07 @SYSOP@"};
    Page calm = page;
    calm.rows[0].description = {std::string(page.rows[0].description[0].size(), 'A')};
    const Screen ansi = DecodeAnsi(RenderPage(Format::Ansi, calm));
    for (Format format : kBoardForms) {
        const Screen screen = DecodeForm(format, RenderPage(format, page));
        ASSERT_EQ(screen.size(), ansi.size()) << Name(format);
        std::string text;
        for (std::size_t i = 0; i < screen.size(); i++) {
            ASSERT_EQ(screen[i].cells.size(), ansi[i].cells.size()) << Name(format) << " line " << i + 1;
            for (std::size_t col = 0; col < screen[i].cells.size(); col++) {
                EXPECT_EQ(screen[i].cells[col].colour, ansi[i].cells[col].colour)
                    << Name(format) << " line " << i + 1 << " column " << col;
                text += screen[i].cells[col].c;
            }
        }
        const char lead = CodeLead(format);
        EXPECT_EQ(text.find(lead), std::string::npos) << Name(format);
        for (char c : text)
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << Name(format);
    }
    // The description's line is white, in its frame.
    const Line& described = ansi[7];
    EXPECT_EQ(described.cells[5].colour, (Colour{Hue::Cyan, Hue::Black, false}));
    EXPECT_EQ(described.cells[9].colour, (Colour{Hue::White, Hue::Black, false}));
    EXPECT_EQ(described.cells[9].c, 'A');
}
