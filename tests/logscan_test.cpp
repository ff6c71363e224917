// A log taken in pieces of any size comes to what its whole lines, each read
// alone, come to: the lines the readers take, those longer than the bound
// passed over without being held, the last line without a line end left
// for the next run, and a transfer list ended by a byte 0x1A as DOS text.
#include "logscan.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dates.h"
#include "dbtable.h"
#include "testutil.h"

using namespace qx;

namespace {

// What a board's log came to: the tallies and each download, in order.
struct Seen {
    std::uint64_t lines = 0, download_lines = 0, downloads = 0, failed = 0, taken = 0;
    std::vector<std::string> paths;  // each with the day its line tells, if any
    bool operator==(const Seen&) const = default;
};

std::string Told(const LineRead& read, std::size_t i) {
    std::string told(read.path(i));
    if (read.day)
        told += " @" + IsoText(*read.day);
    return told;
}

// The text given to a scan in pieces of `piece` bytes.
Seen Scanned(LogKind kind, std::string_view text, std::size_t piece, std::size_t max_line) {
    Seen seen;
    BoardScan scan(kind, max_line, [&](const LineRead& read) {
        for (std::size_t i = 0; i < read.files(); i++)
            seen.paths.push_back(Told(read, i));
    });
    for (std::size_t at = 0; at < text.size(); at += piece)
        scan.Take(text.substr(at, piece));
    seen.lines = scan.lines();
    seen.download_lines = scan.download_lines;
    seen.downloads = scan.downloads;
    seen.failed = scan.failed;
    seen.taken = scan.taken();
    return seen;
}

// The same, each whole line read alone.
Seen OneByOne(LogKind kind, std::string_view text, std::size_t max_line) {
    Seen seen;
    LineRead read;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string_view::npos; at = nl + 1) {
        seen.lines++;
        seen.taken = nl + 1;
        std::string_view line = text.substr(at, nl - at);
        if (line.size() > max_line)
            continue;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        ReadLogLine(kind, line, read);
        if (read.kind == LineKind::Failed)
            seen.failed++;
        if (read.kind != LineKind::Download)
            continue;
        seen.download_lines++;
        seen.downloads += read.files();
        for (std::size_t i = 0; i < read.files(); i++)
            seen.paths.push_back(Told(read, i));
    }
    return seen;
}

const std::string kMystic =
    "Jan 04 2027 01:02 User DARK STAR logged in\r\n"
    "Jan 04 2027 01:05 Downloaded: CHESS.ZIP\r\n"
    "Jan 04 2027 01:05 Downloaded: A.ZIP Download: B.ZIP\r\n"
    "Jan 04 2027 01:06 Download: TETRIS.ZIP FAILED\n"
    "Download: " + std::string(40, 'L') + ".ZIP\n"
    "\n"
    "Jan 05 2027 22:41 Downloaded: PKZ204G.EXE\n"
    "Jan 05 2027 22:42 Downloaded: LAST.ZIP";  // no line end yet

// A run of lines of the scan never holds a line longer than the bound.
class BoundedRun : public LineRun {
public:
    BoundedRun(std::size_t max_line, bool dos) : LineRun(max_line, dos), max_(max_line) {}
    std::vector<std::string> runs;

protected:
    void Lines(std::string_view run) override {
        runs.emplace_back(run);
        std::size_t at = 0;
        for (std::size_t nl; (nl = run.find('\n', at)) != std::string_view::npos; at = nl + 1)
            EXPECT_LE(nl - at, max_);
        EXPECT_LE(run.size() - at, max_);
    }

private:
    std::size_t max_;
};

}  // namespace

TEST(LogScan, PiecesOfAnySizeComeToWhatTheLinesDo) {
    for (std::size_t max_line : {kMaxLogLine, std::size_t{45}, std::size_t{8}}) {
        const Seen alone = OneByOne(LogKind::Mystic, kMystic, max_line);
        for (std::size_t piece = 1; piece <= kMystic.size(); piece++) {
            SCOPED_TRACE("pieces of " + std::to_string(piece) + ", lines of at most " + std::to_string(max_line));
            EXPECT_EQ(Scanned(LogKind::Mystic, kMystic, piece, max_line), alone);
        }
    }
    // What the lines came to, as a reader tells them.
    const Seen whole = OneByOne(LogKind::Mystic, kMystic, kMaxLogLine);
    EXPECT_EQ(whole.lines, 7u);
    EXPECT_EQ(whole.failed, 1u);
    EXPECT_EQ(whole.paths, (std::vector<std::string>{"CHESS.ZIP @2027-01-04", "A.ZIP Download: B.ZIP @2027-01-04",
                                                     std::string(40, 'L') + ".ZIP", "PKZ204G.EXE @2027-01-05"}));
    EXPECT_EQ(whole.taken, kMystic.size() - std::string("Jan 05 2027 22:42 Downloaded: LAST.ZIP").size());
    // Lines longer than the bound are lines of another kind.
    const Seen bounded = OneByOne(LogKind::Mystic, kMystic, 45);
    EXPECT_EQ(bounded.lines, 7u);
    EXPECT_EQ(bounded.paths, (std::vector<std::string>{"CHESS.ZIP @2027-01-04", "PKZ204G.EXE @2027-01-05"}));
}

TEST(LogScan, NoRunHoldsALineLongerThanTheBound) {
    const std::string text = "short\n" + std::string(1000, 'x') + "\nshort again\n" + std::string(30, 'y') + "\n" +
                             std::string(5000, 'z');
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4096}}) {
        SCOPED_TRACE(piece);
        BoundedRun run(20, false);
        for (std::size_t at = 0; at < text.size(); at += piece)
            EXPECT_TRUE(run.Take(std::string_view(text).substr(at, piece)));
        EXPECT_EQ(run.lines(), 4u);
        EXPECT_EQ(run.taken(), text.size() - 5000);
        std::string joined;
        for (const std::string& r : run.runs)
            joined += r;
        EXPECT_EQ(joined, "short\nshort again\n");
    }
}

// DOS text: a byte 0x1A ends it; the line before it counts without a line
// end, and nothing after it is taken, now or by a later piece.
TEST(LogScan, ADosTextEndsAtItsEndOfTextByte) {
    struct Case {
        std::string text;
        std::string taken;  // the text of the runs
        std::uint64_t lines, upto;
    } cases[] = {
        {"a\nb\x1A" "c\n", "a\nb", 2, 3},
        {"a\nb\n\x1A", "a\nb\n", 2, 4},
        {"a\r\n\r\x1A", "a\r\n\r", 1, 4},  // a last line of carriage returns alone is none
        {"\x1A" "a\n", "", 0, 0},
        {std::string(30, 'x') + "\x1A", "", 1, 30},  // a long line is passed over, all the same
        {"a\nb", "a\n", 1, 2},                      // no end of text: the last line waits
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{3}, c.text.size()}) {
            SCOPED_TRACE(c.text + " in pieces of " + std::to_string(piece));
            BoundedRun run(20, true);
            bool going = true;
            for (std::size_t at = 0; at < c.text.size() && going; at += piece)
                going = run.Take(std::string_view(c.text).substr(at, piece));
            EXPECT_EQ(going, c.text.find('\x1A') == std::string::npos);
            EXPECT_FALSE(!going && run.Take("more\n"));
            std::string joined;
            for (const std::string& r : run.runs)
                joined += r;
            EXPECT_EQ(joined, c.taken);
            EXPECT_EQ(run.lines(), c.lines);
            EXPECT_EQ(run.taken(), c.upto);
        }
    }
}

// A transfer list's scan cuts its downloads by the counter's own rules:
// what a database counts from it is what the Counter counts from its lines.
TEST(LogScan, ATransferListIsCutAsTheCounterCutsIt) {
    const std::string list = qxtest::XmitText('0', '0', "C:\\FILES\\CHESS.ZIP") + "\r\n" +
                             qxtest::XmitText('1', '1', "C:\\UP\\UP.ZIP") + "\r\n" +
                             qxtest::XmitText('0', '1', "D:\\CD\\DOOM.ZIP") + "\r\n" + "short\r\n" +
                             qxtest::XmitText('0', '0', "A:GO.ZIP") + "\x1A" + "ignored\r\n";
    const DateText today = MakeDateText({1993, 5, 6});
    DbTable scanned, counted;
    scanned.Create(NewDBS(today));
    counted.Create(NewDBS(today));
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, list.size()}) {
        DbTable table;
        table.Create(NewDBS(today));
        DatedCounter into(table, false);
        XmitScan scan(today, kMaxLogLine, [&](Downloads& cut) { into.Count(cut.recs.get(), cut.count); });
        for (std::size_t at = 0; at < list.size(); at += piece)
            scan.Take(std::string_view(list).substr(at, piece));
        scan.Finish();
        EXPECT_EQ(scan.lines(), 5u);
        EXPECT_EQ(scan.downloads(), 3u);
        EXPECT_EQ(scan.cdroms(), 2u);
        EXPECT_EQ(scan.taken(), list.find('\x1A'));
        if (piece == 1)
            scanned = std::move(table);
        else
            EXPECT_EQ(table.bytes(), scanned.bytes());
    }
    std::ostringstream out;
    Counter reference(counted, today, out);
    std::string plain = list.substr(0, list.find('\x1A'));
    std::erase(plain, '\r');
    for (std::size_t at = 0, nl; at < plain.size(); at = nl + 1) {
        nl = plain.find('\n', at);
        if (nl == std::string::npos)
            nl = plain.size();
        reference.Take(std::string_view(plain).substr(at, nl - at));
    }
    reference.Finish();
    EXPECT_EQ(scanned.bytes(), counted.bytes());
}
