// The readers of the boards' logs, each against a table of its lines: every
// variant of a completed download, the failed transfers, and lines that
// look alike but are none. Every line that is not of another kind holds its
// kind's mark, which the counter searches a log for.
#include "logformats.h"

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

using namespace qx;

namespace {

// Runs hand-written log lines through ReadLogLine and compares the kind, file paths and day that
// come back with what each table row expects. Five tests, one per board, hand their rows to Check,
// which passes the same LineRead to the reader for every row. The nesting test calls the reader
// directly, because its lines are built to a size no table would hold. The last test leaves lines
// aside and asks IsLogName and DayOfLogName about file names, where two of the formats carry their
// date.
struct Case {
    const char* line;
    LineKind kind;
    // Left out of a row, this is empty, and Check then demands that no path be reported. A failed
    // transfer is such a row even though its line names a file.
    std::vector<std::string> paths{};   // of a download
    // Independent of the kind: a Mystic login line is Other and still has to yield its day. A row
    // that leaves this out demands that no day be found.
    std::optional<CivilDate> day{};     // the day the line tells
};

constexpr LineKind D = LineKind::Download, F = LineKind::Failed, O = LineKind::Other;

// Uses EXPECT throughout, so one bad row doesn't hide the rows after it; the trace adds the log
// line to each failure message.
void Check(LogKind kind, const std::vector<Case>& cases) {
    // Shared by all rows on purpose: a row passes only if the reader clears what the row before
    // left behind. In the Synchronet table a failed transfer follows nine downloads and must
    // report no files.
    LineRead read;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ReadLogLine(kind, c.line, read);
        EXPECT_EQ(read.kind, c.kind);
        // Collected as strings so that one comparison covers the number of files, their order and
        // their text.
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < read.files(); i++)
            paths.emplace_back(read.path(i));
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(read.day.has_value(), c.day.has_value());
        // Both sides are tested before either is dereferenced. A day present on one side only has
        // already been reported by the line above.
        if (read.day && c.day) {
            // Tuples need nothing of CivilDate but its three fields, and a failure prints the
            // year, month and day of both.
            EXPECT_EQ(std::make_tuple(read.day->year, read.day->month, read.day->day),
                      std::make_tuple(c.day->year, c.day->month, c.day->day));
        }
        // Other lines are exempt because they may hold the mark or not. For the rest a single mark
        // per format has to fit downloads and failures alike, such as "Downloaded: CHESS.ZIP" and
        // "Download of QMODEM.ZIP FAILED".
        if (read.kind != LineKind::Other) {
            EXPECT_NE(std::string_view(c.line).find(LineMark(kind)), std::string_view::npos) << "without the mark";
        }
    }
}

}  // namespace

// No row expects a day, since these lines carry no date; the log's name does, as in 010427.LOG.
// The user's name and the size are optional, but the area is required unless the line has the
// "file:" form. A bracketed part is cut off only when it is a byte count, so "GAME (1).ZIP" stays
// whole.
TEST(LogFormats, Synchronet) {
    Check(LogKind::Synchronet, {
        {"D- downloaded CHESS.ZIP (12,345 bytes) from GAMES STRATEGY", D, {"CHESS.ZIP"}},
        {"D- downloaded CHESS.ZIP (2,391,210 bytes) from MAIN DOS GAMES", D, {"CHESS.ZIP"}},
        {"D- DARK STAR downloaded EDITOR.ZIP from UTILS TEXT", D, {"EDITOR.ZIP"}},
        {"D- Zephyr downloaded EDITOR.ZIP (77 bytes) from UTILS TEXT", D, {"EDITOR.ZIP"}},
        {"D- DARK STAR downloaded file: C:\\SBBS\\TEXT\\FILES.BBS (1,234 bytes)", D, {"C:\\SBBS\\TEXT\\FILES.BBS"}},
        {"D- DARK STAR downloaded file: /sbbs/text/FILES.BBS", D, {"/sbbs/text/FILES.BBS"}},
        {"D- downloaded Ärger_im_Paradies.zip (80,000 bytes) from GAMES ADVENTURE", D, {"Ärger_im_Paradies.zip"}},
        {"D- downloaded GAME (1).ZIP from GAMES ACTION", D, {"GAME (1).ZIP"}},  // not a size
        {"D- downloaded CHESS.ZIP (12,345 bytes) from GAMES STRATEGY   ", D, {"CHESS.ZIP"}},
        {"D! DARK STAR attempted to download TETRIS.ZIP from GAMES PUZZLE", F},
        {"D! attempted to download TETRIS.ZIP (not enough credits)", F},
        {"D- downloaded QWK packet", O},
        {"D- DARK STAR downloaded QWK packet", O},
        {"D! DARK STAR could not send TETRIS.ZIP", O},
        {"U- DARK STAR uploaded NEWGAME.ZIP to GAMES ACTION", O},
        {"@  Node 1 logon by DARK STAR", O},
        {"D- downloaded CHESS.ZIP", O},              // no area: no line of the board's
        {"D- downloaded  from GAMES STRATEGY", O},    // no name
        {"D- downloaded file: C:\\SBBS\\TEXT\\", O},  // a directory, no file
        {" D- downloaded CHESS.ZIP from GAMES", O},   // the type code begins the line
        {"d- downloaded CHESS.ZIP from GAMES", O},
        {"", O},
    });
}

// The date may be missing, but a wrong one spoils the line: "Downloaded: CHESS.ZIP" alone is a
// download, while the same text after "Feb 30 2027 01:05" is Other with no day.
TEST(LogFormats, Mystic) {
    const CivilDate jan4{2027, 1, 4};
    Check(LogKind::Mystic, {
        {"Jan 04 2027 01:05 Downloaded: CHESS.ZIP", D, {"CHESS.ZIP"}, jan4},
        {"Jan 04 2027 01:06 Download: DOOM1_2.ZIP", D, {"DOOM1_2.ZIP"}, jan4},
        {"Dec 31 1999 23:59 Downloaded: Y2K.ZIP", D, {"Y2K.ZIP"}, CivilDate{1999, 12, 31}},
        {"Downloaded: CHESS.ZIP", D, {"CHESS.ZIP"}},  // no date: the counter dates it
        {"  Download: C:\\MYSTIC\\FILES\\CHESS.ZIP", D, {"C:\\MYSTIC\\FILES\\CHESS.ZIP"}},
        {"Jan 04 2027 01:06 Download: TETRIS.ZIP FAILED", F, {}, jan4},
        {"Jan 04 2027 01:07 Download of QMODEM.ZIP FAILED", F, {}, jan4},
        {"Download of QMODEM.ZIP FAILED", F},
        {"Jan 04 2027 01:07 Download of QMODEM.ZIP", O, {}, jan4},
        {"Jan 04 2027 01:02 User DARK STAR logged in", O, {}, jan4},
        {"Jan 04 2027 01:02 Uploaded: NEW.ZIP", O, {}, jan4},
        {"Jan 04 2027 01:05 Downloaded: ", O, {}, jan4},
        {"Feb 30 2027 01:05 Downloaded: CHESS.ZIP", O},  // no such day
        {"Jan 04 1970 01:05 Downloaded: CHESS.ZIP", O},  // a clock without its time
        {"Xyz 04 2027 01:05 Downloaded: CHESS.ZIP", O},  // a date of no shape: a line of another kind
        {"downloaded: CHESS.ZIP", O},
    });
}

TEST(LogFormats, Enigma) {
    const std::string start = R"j({"name":"ENiGMA-BBS","hostname":"board","pid":101,"level":30,)j";
    const std::string user = R"j("msg":"User \"DARK STAR\" downloaded 2 file(s)","time":"2027-01-04T01:05:44.120Z","v":0})j";
    // Has to outlive the cases below, which keep only c_str() pointers into these strings. Rows
    // pair with lines by index, so a line inserted in the middle shifts every index after it.
    const std::vector<std::string> lines = {
        start + R"j("sentFiles":["/bbs/files/CHESS.ZIP","/bbs/files/DOOM1_2.ZIP"],)j" + user,
        start + R"j("sentFiles":["C:\\bbs\\files\\G\u00f6del \u2013 notes.txt"],)j" + user,
        R"j(  { "time" : "2027-01-05", "sentFiles" : [ "a/b/ONE.ZIP" ] , "msg" : "downloaded", "x": {"y":[1,2,{"z":null}]} } )j",
        start + R"j("sentFiles":[],)j" + user,
        start + R"j("sentFiles":["/bbs/files/CHESS.ZIP"],"msg":"User \"DARK STAR\" uploaded 1 file(s)","time":"2027-01-04T01:05:44Z"})j",
        start + R"j("sentFiles":["/bbs/files/CHESS.ZIP"],"msg":"downloaded","time":"yesterday"})j",
        start + R"j("sentFiles":["/bbs/files/CHESS.ZIP"],"msg":"downloaded"})j",
        start + R"j("sentFiles":["/bbs/files/CHESS.ZIP"],)j" + user + "x",
        start + R"j("sentFiles":["/bbs/files/CHESS.ZIP"],"sentFiles":["/bbs/files/GO.ZIP"],)j" + user,
        start + R"j("sentFiles":["/bbs/files/CHESS.ZIP",7],)j" + user,
        start + R"j("sent\u0046iles":["/bbs/files/CHESS.ZIP"],)j" + user,
        start + R"j("sentFiles":["/bbs/files/CHESS.ZIP"],"x":[}],)j" + user,
        start + R"j("sentFiles":["/bbs/files/\ud800.ZIP"],)j" + user,
        start + R"j("sentFiles":["/bbs/files/"],)j" + user,
        start + R"j("msg":"Connection established","time":"2027-01-04T00:58:12.007Z","v":0})j",
        "not json",
        "{",
    };
    const CivilDate jan4{2027, 1, 4};
    // An Other line can still have a day: text after the closed object leaves jan4 in place, while
    // a number among the paths leaves none. Unlike Mystic, a download here needs its time, so a
    // line with a missing or unreadable one is Other.
    std::vector<Case> cases = {
        {lines[0].c_str(), D, {"/bbs/files/CHESS.ZIP", "/bbs/files/DOOM1_2.ZIP"}, jan4},
        {lines[1].c_str(), D, {"C:\\bbs\\files\\Gödel – notes.txt"}, jan4},
        {lines[2].c_str(), D, {"a/b/ONE.ZIP"}, CivilDate{2027, 1, 5}},
        {lines[3].c_str(), O, {}, jan4},
        {lines[4].c_str(), O, {}, jan4},
        {lines[5].c_str(), O},
        {lines[6].c_str(), O},
        {lines[7].c_str(), O, {}, jan4},   // text after the object
        {lines[8].c_str(), O},             // sentFiles twice
        {lines[9].c_str(), O},             // a path that is no string
        {lines[10].c_str(), O, {}, jan4},  // another key, as written
        {lines[11].c_str(), O},            // no JSON
        {lines[12].c_str(), O},            // half a surrogate pair
        {lines[13].c_str(), O, {}, jan4},  // no file's name
        {lines[14].c_str(), O, {}, CivilDate{2027, 1, 4}},
        {lines[15].c_str(), O},
        {lines[16].c_str(), O},
    };
    Check(LogKind::Enigma, cases);
}

// A value nested deeper than any stack would hold is skipped as well.
TEST(LogFormats, EnigmaNestsWithoutLimit) {
    // Balanced, so the value is valid JSON and the line around it has to be accepted.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The deep value comes before the keys that matter, so the reader must come back out at the
    // right level to find them.
    const std::string line =
        R"j({"x":)j" + deep + R"j(,"sentFiles":["/f/CHESS.ZIP"],"msg":"downloaded","time":"2027-01-04T01:05:00Z"})j";
    LineRead read;
    ReadLogLine(LogKind::Enigma, line, read);
    EXPECT_EQ(read.kind, LineKind::Download);
    // Brackets that never close must end in Other, not in a crash. The same LineRead held a
    // Download just before, so its kind has to be overwritten.
    ReadLogLine(LogKind::Enigma, R"j({"x":)j" + std::string(200000, '['), read);
    EXPECT_EQ(read.kind, LineKind::Other);
}

// The name ends at a quote followed by "." or by a numeric speed, not at the first quote, which is
// how 'IT'S.ZIP' comes through whole. "(fast cps)" has no number, so that line is Other.
TEST(LogFormats, Wwiv) {
    Check(LogKind::Wwiv, {
        {"   Downloaded 'CHESS.ZIP' (2400 cps).", D, {"CHESS.ZIP"}},
        {"   Downloaded 'EDITOR.ZIP'.", D, {"EDITOR.ZIP"}},
        {"   Downloaded 'IT'S.ZIP' (115200 cps).", D, {"IT'S.ZIP"}},
        {"Downloaded 'CHESS.ZIP'.", D, {"CHESS.ZIP"}},
        {"   Downloaded 'CHESS.ZIP' (fast cps).", O},
        {"   Downloaded 'CHESS.ZIP'", O},
        {"   Downloaded ''.", O},
        {"   Uploaded 'NEWGAME.ZIP' (1800 cps).", O},
        {"   Downloaded CHESS.ZIP.", O},
        {"Logon: DARK STAR on node 1", O},
    });
}

// A caret with a digit is dropped wherever it stands, even inside a word: "^3Down^1loaded" reads
// as "Downloaded". The caret in "A^B.ZIP" has a letter after it and stays in the name. A name made
// up of codes alone counts as empty.
TEST(LogFormats, Renegade) {
    Check(LogKind::Renegade, {
        {"   ^3Downloaded \"^5CHESS.ZIP^3\" from ^5Strategy games^3.", D, {"CHESS.ZIP"}},
        {"Downloaded \"TETRIS.ZIP\" from Puzzles.", D, {"TETRIS.ZIP"}},
        {"   ^3Down^1loaded \"^5GO.ZIP^3\" from ^5Board games^3.", D, {"GO.ZIP"}},
        {"   ^3Downloaded \"^5C:\\FILES\\GO.ZIP^3\" from ^5Board games^3.", D, {"C:\\FILES\\GO.ZIP"}},
        {"   ^3Downloaded \"^5A^B.ZIP^3\" from ^5Odd names^3.", D, {"A^B.ZIP"}},
        {"   ^3Download failed: \"^5DOOM1_2.ZIP^3\"", F},
        {"   ^3Batch download failed: \"^5DOOM1_2.ZIP^3\"", F},
        {"   ^3Downloaded \"^5CHESS.ZIP^3\"", O},
        {"   ^3Downloaded \"^5^3\" from ^5Strategy games^3.", O},
        {"   ^3Uploaded \"^5NEW.ZIP^3\" to ^5Strategy games^3.", O},
        {"   ^3Read 4 messages in ^5General", O},
    });
}

// Which files of a directory are logs of a kind, and the day a name tells.
TEST(LogFormats, NamesOfLogs) {
    // The two dated formats order their digits differently: 010427 for Synchronet and 270104 for
    // Wwiv are both 4 January 2027. Two-digit years from 80 up are expected in the 1900s and 27 in
    // the 2000s. The date must exist, so 022980 passes as a leap day and 023027 is no log at all.
    const struct {
        LogKind kind;
        const char* name;
        bool log;
        // Empty for names that are no logs, and also for logs whose name has no date the reader
        // takes, such as node1.log.
        std::optional<CivilDate> day;
    } cases[] = {
        {LogKind::Synchronet, "010427.LOG", true, CivilDate{2027, 1, 4}},
        {LogKind::Synchronet, "123199.log", true, CivilDate{1999, 12, 31}},
        {LogKind::Synchronet, "022980.LOG", true, CivilDate{1980, 2, 29}},
        {LogKind::Synchronet, "023027.LOG", false, std::nullopt},
        {LogKind::Synchronet, "010427.TXT", false, std::nullopt},
        {LogKind::Synchronet, "10427.LOG", false, std::nullopt},
        {LogKind::Wwiv, "270104.log", true, CivilDate{2027, 1, 4}},
        {LogKind::Wwiv, "991231.LOG", true, CivilDate{1999, 12, 31}},
        {LogKind::Wwiv, "inst-001.log", false, std::nullopt},
        {LogKind::Mystic, "node1.log", true, std::nullopt},
        {LogKind::Mystic, "NODE12.LOG", true, std::nullopt},
        {LogKind::Mystic, "node.log", false, std::nullopt},
        {LogKind::Mystic, "nodes.log", false, std::nullopt},
        {LogKind::Enigma, "enigma-bbs.log", true, std::nullopt},
        {LogKind::Enigma, "enigma-bbs.log.3", true, std::nullopt},
        {LogKind::Enigma, "enigma-bbs.log.old", false, std::nullopt},
        {LogKind::Renegade, "SYSOP.LOG", true, std::nullopt},
        {LogKind::Renegade, "sysop12.log", true, std::nullopt},
        {LogKind::Renegade, "TEMPLOG.1", false, std::nullopt},
        {LogKind::Xmit, "GT_XMIT.LST", true, std::nullopt},
        {LogKind::Xmit, "GT_XMIT.LST.20270104-043000", true, std::nullopt},
        {LogKind::Xmit, "GT_XMIT.LST.", false, std::nullopt},
        {LogKind::Xmit, "GT_DWNLD.DBS", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsLogName(c.kind, c.name), c.log);
        // Asked for refused names too, which must give no day.
        const std::optional<CivilDate> day = DayOfLogName(c.kind, c.name);
        // ASSERT, because c.day is dereferenced below once day is set. A mismatch ends the whole
        // test, so later rows go unchecked until it is resolved.
        ASSERT_EQ(day.has_value(), c.day.has_value());
        if (day) {
            EXPECT_EQ(std::make_tuple(day->year, day->month, day->day),
                      std::make_tuple(c.day->year, c.day->month, c.day->day));
        }
    }
}
