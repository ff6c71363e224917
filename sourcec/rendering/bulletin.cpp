/*
 * Draws the bulletin as fixed-width lines in memory, then turns them into the page's bytes. Each
 * line starts as a full rule or a blank framed line, may have column rules laid over it, and then
 * has its texts copied in at fixed columns, so its width cannot change. DrawBull keeps the bytes
 * of names and descriptions as they came and tags each line with its kind. CreateBull passes the
 * drawn columns through Cp437Column and adds margins and line ends, while other forms can take the
 * same lines and use IsFrame to tell frame from text.
 */
#include "bulletin.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "dates.h"
#include "dbrules.h"
#include "pagetext.h"
#include "selection.h"

namespace qx {

namespace {

// Code page 437 line-drawing bytes.
constexpr char dash = '\xC4';
constexpr char ul = '\xDA';
constexpr char ur = '\xBF';
constexpr char bl = '\xC0';
constexpr char br = '\xD9';
constexpr char vert = '\xB3';
// In an inner rule tr goes at the left end and tl at the right, as in Rule(tr, tl), so that their
// arms meet the dashes.
constexpr char tr = '\xC3';
constexpr char tl = '\xB4';
constexpr char td = '\xC2';
constexpr char cros = '\xC5';
constexpr char tu = '\xC1';

// The column rules of the table: between name and count, count and date.
constexpr std::size_t kNameRule = 16;
constexpr std::size_t kCountRule = 24;

// Places text from column col, without a terminator.
// REQUIRES: the text ends before column 58.
void Put(BullLine& line, std::size_t col, std::string_view text) {
    // The array has no slack: a text placed at column 2 can be at most 56 bytes long, and that
    // would already cover the right side of the frame at column 57.
    assert(col + text.size() <= line.workstr.size());
    std::memcpy(line.workstr.data() + col, text.data(), text.size());
}
void Put(BullLine& line, std::size_t col, char c) {
    line.workstr[col] = c;
}

BullLine Rule(char left, char right) {
    BullLine line{BullLine::Kind::Rule, {}};
    line.workstr.fill(dash);
    Put(line, 0, left);
    Put(line, kBullWidth - 1, right);
    return line;
}

// The blanks matter: Put writes only the bytes of its text, so every column left alone must
// already hold a space.
BullLine Framed(BullLine::Kind kind) {
    BullLine line{kind, {}};
    line.workstr.fill(' ');
    Put(line, 0, vert);
    Put(line, kBullWidth - 1, vert);
    return line;
}

// A line of the table: its column rules as well.
BullLine Columns(BullLine line, char rule) {
    Put(line, kNameRule, rule);
    Put(line, kCountRule, rule);
    return line;
}

// The width of 6 right-aligns the counts and holds any 16-bit value: 42 becomes four spaces and
// "42", and -32768 fills all six. Placed at column 17 the text ends at column 22, one blank short
// of the rule at 24.
std::string CountText(std::int16_t cnt) {
    char text[16];
    std::snprintf(text, sizeof text, "% 6d", static_cast<int>(cnt));
    return text;
}

std::string_view View(const auto& field) {
    return {field.data(), field.size()};
}

// A move in the page's four columns.
std::string MoveText(const Move& move, MoveMarks marks) {
    // Same and New have no arrow, so they read alike in both styles. Up by 3 with arrows is byte
    // 0x1E and then "3".
    if (marks == MoveMarks::Plain || move.kind == Move::Kind::Same || move.kind == Move::Kind::New)
        return PlainMove(move);
    return std::string(1, move.kind == Move::Kind::Up ? '\x1E' : '\x1F') + std::to_string(move.places);
}

}  // namespace

std::vector<BullLine> DrawBull(const Page& page, MoveMarks marks) {
    assert(page.board.size() <= kMaxBoardName && page.size <= 9999);
    using Kind = BullLine::Kind;
    std::vector<BullLine> lines;
    lines.push_back(Rule(ul, ur));

    BullLine title = Framed(Kind::Title);
    Put(title, 2, PageTitle(page, true));
    lines.push_back(title);

    if (!page.board.empty()) {
        BullLine from = Framed(Kind::Title);
        Put(from, 2, "From");
        // The longest board name, 47 bytes, runs from column 7 to 53 and stays clear of the frame
        // at 57.
        Put(from, 7, page.board);
        lines.push_back(from);
    }

    // The three inner rules differ in their junctions: td starts the column rules downwards, cros
    // carries them through under the headings, and tu ends them from above.
    lines.push_back(Columns(Rule(tr, tl), td));
    BullLine heads = Columns(Framed(Kind::Heads), vert);
    Put(heads, 2, "File Name");
    Put(heads, 18, "Count");
    Put(heads, 38, "Last Download Date");
    if (page.movement)
        Put(heads, kMoveColumn, "Move");
    lines.push_back(heads);
    lines.push_back(Columns(Rule(tr, tl), cros));

    for (const PageRow& row : page.rows) {
        BullLine line = Columns(Framed(Kind::File), vert);
        Put(line, 2, ShownName(row.name));
        Put(line, 17, CountText(row.count));
        Put(line, 45, View(row.date));
        if (page.movement) {
            // Below 1000 places a move takes at most four characters, such as "+999", which is
            // kMoveWidth. The colour forms paint just those columns as the move.
            assert(row.move && row.move->places < 1000);
            Put(line, kMoveColumn, MoveText(*row.move, marks));
        }
        // The index lets a colour form find the row's move again. It needs row to be a reference
        // into page.rows; a copy would have an unrelated address.
        line.row = static_cast<int>(&row - page.rows.data());
        lines.push_back(line);
        if (!row.description.empty()) {
            // No column rules here: the description runs across columns 16 and 24, and IsFrame
            // counts those as text on this kind of line.
            BullLine described = Framed(Kind::Description);
            const std::string_view first = row.description.front();
            Put(described, kDescriptionColumn, first.substr(0, kDescriptionShown));
            lines.push_back(described);
        }
    }

    lines.push_back(Columns(Rule(tr, tl), tu));

    // The totals are unsigned 32-bit: ten digits at most.
    BullLine totals = Framed(Kind::Totals);
    // Both closing lines are filled side by side, since a period changes the wording and the
    // figures of each, and are added in order afterwards.
    BullLine start = Framed(Kind::Totals);
    if (page.period) {
        Put(totals, 2, "Period Dl=");
        Put(totals, 13, std::to_string(page.period->downloads));
        if (page.period->cdroms > 0) {
            Put(totals, 29, "CDrom Dl=");
            Put(totals, 39, std::to_string(page.period->cdroms));
        }
        Put(start, 2, "Counted from");
        Put(start, 15, View(MakeDateText(page.period->counted_from)));
    } else {
        Put(totals, 2, "Total Dl=");
        Put(totals, 12, std::to_string(page.downloads));
        if (page.cdroms > 0) {
            Put(totals, 29, "CDrom Dl=");
            Put(totals, 39, std::to_string(page.cdroms));
        }
        Put(start, 2, "Database start");
        Put(start, 17, View(page.start_date));
    }
    Put(start, 33, "QXBULLT by Quillandrex");
    lines.push_back(totals);
    lines.push_back(start);

    lines.push_back(Rule(bl, br));
    return lines;
}

bool IsFrame(BullLine::Kind kind, std::size_t col) {
    if (kind == BullLine::Kind::Rule || col == 0 || col + 1 == kBullWidth)
        return true;
    // Columns 16 and 24 are frame only where DrawBull laid the column rules. In a title or a
    // totals line the same columns hold text.
    const bool table = kind == BullLine::Kind::Heads || kind == BullLine::Kind::File;
    return table && (col == kNameRule || col == kCountRule);
}

char Cp437Column(const BullLine& line, std::size_t col) {
    const char c = line.workstr[col];
    return IsControlByte(c) ? '?' : c;
}

// Every line is as long as the others: the page is made at its size, margins
// in place, and its columns are filled in, not appended a byte at a time.
std::string CreateBull(const Page& page) {
    // A line is 5 + 58 + 2 = 65 bytes, so a page of 19 lines takes 1235. The loop must advance by
    // exactly this much per line, or it would leave the buffer or end short of it.
    constexpr std::size_t kLine = kBullMargin + kBullWidth + 2;
    const std::vector<BullLine> lines = DrawBull(page);
    std::string bytes(lines.size() * kLine, ' ');
    char* at = bytes.data();
    for (const BullLine& line : lines) {
        at += kBullMargin;
        for (std::size_t col = 0; col < kBullWidth; col++)
            *at++ = Cp437Column(line, col);
        *at++ = '\r';
        *at++ = '\n';
    }
    return bytes;
}

}  // namespace qx
