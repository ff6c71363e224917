// The forms FILES.BBS takes on the boards, read for the names asked, and
// the lines they give as a page holds them.
#include "filesbbs.h"

#include <gtest/gtest.h>

#include "describing.h"
#include "faultenv.h"
#include "testutil.h"

using namespace qx;

namespace {

using Lines = std::vector<std::string>;
using Entry = std::optional<Lines>;

}  // namespace

TEST(FilesBbs, FindsTheEntriesOfTheNamesAsked) {
    const struct {
        const char* label;
        // A line continued with blanks loses all of them, but one continued with | or + loses the
        // mark and what stands before it, so '| with Zmodem' gives ' with Zmodem' with its blank.
        std::string text;
        std::vector<std::string> names;
        // One answer for each name asked, in the order asked and not in the list's: nullopt when
        // the name has no entry, while an entry whose name stands alone on its line begins with an
        // empty string.
        std::vector<Entry> want;
    } cases[] = {
        {"a line per file", "CHESS.ZIP    Chess for two\r\nTETRIS.ZIP   Falling blocks\r\n",
         {"TETRIS.ZIP", "CHESS.ZIP"}, {Lines{"Falling blocks"}, Lines{"Chess for two"}}},
        {"names in any case", "chess.zip  small letters\nTeTrIs.ZiP\tmixed, after a tab\n",
         {"CHESS.ZIP", "tetris.zip"}, {Lines{"small letters"}, Lines{"mixed, after a tab"}}},
        {"continued with blanks", "QMODEM.ZIP  The terminal\n             with Zmodem\n\tand a host mode\nOTHER.ZIP x\n",
         {"QMODEM.ZIP"}, {Lines{"The terminal", "with Zmodem", "and a host mode"}}},
        {"continued with | and +", "QMODEM.ZIP  The terminal\n| with Zmodem\n+ and a host mode\n    |indented bar\n",
         {"QMODEM.ZIP"}, {Lines{"The terminal", " with Zmodem", " and a host mode", "indented bar"}}},
        {"a description on the lines after the name", "QMODEM.ZIP\n  first\n  second\n", {"QMODEM.ZIP"},
         {Lines{"", "first", "second"}}},
        {"a missing file", "CHESS.ZIP  Chess\n", {"GONE.ZIP", "CHESS.ZIP"}, {std::nullopt, Lines{"Chess"}}},
        {"the first of two entries", "CHESS.ZIP  first\n  more of it\nCHESS.ZIP  second\n  more of that\n",
         {"CHESS.ZIP"}, {Lines{"first", "more of it"}}},
        {"another file's lines are not its", "OTHER.ZIP  other\n  other's second\nCHESS.ZIP  chess\n",
         {"CHESS.ZIP"}, {Lines{"chess"}}},
        {"an empty line ends an entry", "CHESS.ZIP  chess\n\n  a comment of the area\n", {"CHESS.ZIP"},
         {Lines{"chess"}}},
        {"a header before the entries", "  Games of the board\n----------------\nCHESS.ZIP  chess\n", {"CHESS.ZIP"},
         {Lines{"chess"}}},
        {"a DOS end of file", "CHESS.ZIP  chess\n\x1A" "TETRIS.ZIP  after the end\n", {"CHESS.ZIP", "TETRIS.ZIP"},
         {Lines{"chess"}, std::nullopt}},
        {"no line end at the end", "CHESS.ZIP  chess", {"CHESS.ZIP"}, {Lines{"chess"}}},
        {"a name that only begins alike", "CHESS.ZIPX  no\nCHESS  no\n", {"CHESS.ZIP"}, {std::nullopt}},
        {"code page 437 letters matched in any case", "CAF\x90.ZIP  caf\x82\n", {"caf\x82.zip"},
         {Lines{"caf\x82"}}},
        {"nothing asked", "CHESS.ZIP  chess\n", {}, {}},
        {"an empty list", "", {"CHESS.ZIP"}, {std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FindEntries(c.text, c.names), c.want);
    }
}

TEST(FilesBbs, AnEntryKeepsSoManyLines) {
    // The entry gets 1001 lines, its first and 1000 continuations, so the test needs
    // kMaxEntryLines to be no larger than that.
    std::string text = "CHESS.ZIP  first\n";
    for (int i = 0; i < 1000; i++)
        text += "  more\n";
    const std::vector<Entry> found = FindEntries(text, {"CHESS.ZIP"});
    ASSERT_TRUE(found[0]);
    EXPECT_EQ(found[0]->size(), kMaxEntryLines);
}

TEST(FilesBbs, TheLinesAsAPageHoldsThem) {
    const struct {
        const char* label;
        // The cut to 255 bytes comes before the blanks at the end are trimmed: 254 letters, two
        // blanks and a z are cut after the first blank, which then goes too and leaves 254 bytes.
        Lines lines;
        // Allows UTF-8 to be recognised rather than promising it: a line that is not valid UTF-8,
        // such as caf and a lone 0x82, stays code page 437. A character with no place in that code
        // page, such as the long dash, becomes one '?'.
        bool utf8;
        Lines want;
    } cases[] = {
        {"blanks cut, empty lines passed over", {"  centred  ", "", "   ", "\tafter a tab\t"}, true,
         {"centred", "after a tab"}},
        {"a tab inside is a blank", {"a\tb"}, true, {"a b"}},
        {"ANSI colours left out, other bytes kept", {"\x1b[1;33mYELLOW\x1b[0m \x1b!x \x01"}, true,
         {"YELLOW \x1b!x \x01"}},
        {"a sequence cut short is kept", {"end \x1b[1;3"}, true, {"end \x1b[1;3"}},
        {"a UTF-8 line", {"caf\xc3\xa9 \xe2\x94\x80 \xe2\x80\x94 \xf0\x9f\x98\x80"}, true,
         {"caf\x82 \xc4 ? ?"}},
        {"a code page 437 line", {"caf\x82 \xc4\xc4 \xdb\xb2"}, true, {"caf\x82 \xc4\xc4 \xdb\xb2"}},
        {"UTF-8 not taken where not asked", {"caf\xc3\xa9"}, false, {"caf\xc3\xa9"}},
        {"at most ten lines", Lines(12, "x"), false, Lines(10, "x")},
        {"at most 255 bytes a line", {std::string(300, 'y')}, false, {std::string(255, 'y')}},
        {"cut where a blank ends it", {std::string(254, 'y') + "  z"}, false, {std::string(254, 'y')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(DescriptionLines(c.lines, c.utf8), c.want);
    }
    // The literal is split after \x1A because a hex escape runs on over hex digits and would take
    // in the first letter of "after". That byte ends the text here too.
    EXPECT_EQ(DizLines("  QMODEM 4.6  \r\n\r\nthe terminal\n\x1A" "after the end"), (Lines{"QMODEM 4.6", "the terminal"}));
}

TEST(FilesBbs, SpellingsOfAName) {
    // The name as given comes first, then upper case, then lower case, with no spelling twice: a
    // name without letters gives itself alone.
    EXPECT_EQ(Spellings("CHESS.ZIP"), (Lines{"CHESS.ZIP", "chess.zip"}));
    EXPECT_EQ(Spellings("Chess.Zip"), (Lines{"Chess.Zip", "CHESS.ZIP", "chess.zip"}));
    EXPECT_EQ(Spellings("1993.123"), (Lines{"1993.123"}));
}

TEST(FilesBbs, TheAreasListIsReadUnderEitherSpelling) {
    qxtest::TempDir dir;
    AreaList list = ReadAreaList(DefaultEnv(), dir.path());
    // A directory without a list is an ordinary answer, not an error: found is false and why stays
    // ok, unlike after the failed read below.
    EXPECT_FALSE(list.found);
    EXPECT_TRUE(list.why.ok());

    qxtest::WriteFile(dir.File("files.bbs"), "CHESS.ZIP  chess\n");
    list = ReadAreaList(DefaultEnv(), dir.path());
    EXPECT_TRUE(list.found);
    EXPECT_EQ(list.text, "CHESS.ZIP  chess\n");

    // One that cannot be read is told, with its path.
    qxtest::FaultEnv faults;
    // Fails the first read, so the list exists but its text cannot be had, and why carries the
    // injected reason.
    faults.FailAt(qxtest::Call::Read, 1);
    list = ReadAreaList(faults, dir.path());
    EXPECT_FALSE(list.found);
    EXPECT_EQ(list.why.reason(), qxtest::FaultEnv::kInjected);
    // The path names the spelling that was reached: the lower-case one on POSIX, while elsewhere
    // FILES.BBS already leads to the same file.
    EXPECT_EQ(qx::BaseName(list.path), qxtest::IsPosix() ? "files.bbs" : "FILES.BBS");

    // One above the limit is not read.
    qxtest::WriteFile(dir.File("files.bbs"), std::string(kMaxFilesBbsBytes + 1, ' '));
    // The file is one byte over the limit. The too_large flag tells this from a missing list, and
    // no part of the text is handed back.
    list = ReadAreaList(DefaultEnv(), dir.path());
    EXPECT_FALSE(list.found);
    EXPECT_TRUE(list.too_large);
    EXPECT_TRUE(list.text.empty());
}
