// The bulletin page: a boxed text page drawn with the line-drawing bytes of
// code page 437, listing the table's files with their counts and dates.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pagerows.h"

namespace qx {

constexpr std::size_t kBullMargin = 5;  // the spaces before each line's frame
constexpr std::size_t kBullWidth = 58;  // the columns of a line, frame to frame

// One line of the page as drawn, without its margin and line end, and what
// it is: the forms of the page that colour it or change its line ends take
// the lines from here rather than from the finished bytes.
struct BullLine {
    enum class Kind {
        Rule,    // a horizontal rule, frame from end to end
        Title,   // the title, and the "From" line
        Heads,   // the column headings
        File,    // one listed file
        Description,  // the first line of the file's description, under it
        Totals,  // the totals, and the start date with the credit
    };
    Kind kind;
    std::array<char, kBullWidth> workstr;
    int row = -1;  // a File line's row of the page
};

// How the rows' moves are written (top --movement): as "+3", "-2", "=" and
// "new", or with the arrows of the code page (up 0x1E, down 0x1F) before
// the places, for a form that shows them as glyphs.
enum class MoveMarks { Plain, Arrows };
// The columns of a File line that hold its move, and of the headings' "Move".
constexpr std::size_t kMoveColumn = 26;
constexpr std::size_t kMoveWidth = 4;
// The columns of a Description line that hold the description, under the
// file's name to the frame's last blank.
constexpr std::size_t kDescriptionColumn = 4;
constexpr std::size_t kDescriptionShown = kBullWidth - 2 - kDescriptionColumn;

// The page's lines, top to bottom. Every line holds 58 columns. The title
// counts the table's entries ("10 Most Wanted Downloads" for qxranks' ten);
// the "From" line comes only with a board name, the CD-ROM total only when it
// is above 0. Names are placed as shown (without their trailing padding of
// spaces and zero bytes); the rest of a name, dates and the board's name are
// copied byte for byte, control bytes too, for each form to show its way.
// With a period, the title names it and the totals are the period's, with
// the day they are counted from in place of the database's start; with
// movement, each file's move stands in the columns from kMoveColumn. A file
// that has a description has the first line of it on a line of its own
// under it, cut to kDescriptionShown columns, its bytes copied as a name's.
// REQUIRES: page.board has at most 47 bytes; page.size is at most 9999;
// with movement, every row has its move, of fewer than 1000 places.
std::vector<BullLine> DrawBull(const Page& page, MoveMarks marks = MoveMarks::Plain);

// Whether column col of a line of this kind belongs to the frame: the whole
// of a rule, the two sides of every line, and the column rules between name,
// count and date on the headings and the files.
bool IsFrame(BullLine::Kind kind, std::size_t col);

// Column col of a line as the code page 437 forms write it: a control byte
// (a tab, an escape, a zero byte) as '?', as `ls -q` shows one, so that no
// byte of a name can move a terminal's cursor and every line keeps its width.
char Cp437Column(const BullLine& line, std::size_t col);

// The page's bytes: every line five spaces, 58 columns, CR LF.
// REQUIRES: as DrawBull.
std::string CreateBull(const Page& page);

}  // namespace qx
