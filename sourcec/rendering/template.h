// The page of top filled into a template: the board's own art, copied as
// it stands but for its placeholders, which the page's values fill.
//
//   @RANKnn@ @NAMEnn@ @COUNTnn@ @DATEnn@ @MOVEnn@   row nn (01 to 99) of the page
//   @DESCnn@ @MOREnn@                               its description's first and second line
//   @RANK@ @NAME@ @COUNT@ @DATE@ @MOVE@             the row, between @ROWS@ and @END@
//   @DESC@ @MORE@
//   @BOARD@ @TITLE@ @TOTAL@ @CDROM@ @START@ @PERIOD@ @TODAY@
//   @ROWS@ ... @END@                                written once per listed file
//   @@                                              one '@'
//
// A field fills the width of its placeholder as written, so the art keeps
// its columns, left-aligned and numbers right-aligned; @NAME01:20@ sets a
// width of 20, left-aligned, @COUNT01>8@ a width of 8, right-aligned. A value
// is cut to its width and padded with spaces; the field of a row that the
// page does not have is all spaces. A template is parsed once, and refused
// whole, with the line and column of the fault, before any page is filled.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "civildate.h"
#include "pagerows.h"
#include "requests.h"

namespace qx {

// What a placeholder stands for.
enum class Field { Rank, Name, Count, Date, Move, Desc, More, Board, Title, Total, Cdrom, Start, Period, Today };

// A run of the art's bytes, or a field.
struct Piece {
    std::string text;            // the art's bytes, when field is empty
    std::optional<Field> field;
    std::size_t row = 0;         // a numbered field's row, from 1; 0 for the block's row or the page
    std::size_t width = 0;       // in characters
    bool right = false;          // aligned to the right
};

// Pieces written once, or once per listed file.
struct Block {
    bool rows = false;
    std::vector<Piece> pieces;
};

struct Template {
    std::vector<Block> blocks;
    bool utf8 = false;            // the art is UTF-8, else code page 437
    Format codes = Format::Ansi;  // the colour codes the art holds
};

// Why a template is refused, and where: the line and the column (in
// characters, from 1) of the '@' that opens the placeholder.
struct TemplateError {
    enum class What {
        BadUtf8,         // the art is not valid UTF-8 here
        Unclosed,        // an '@' without its closing '@' on the line
        Unknown,         // no placeholder of this name and form
        NeedsRow,        // a row field whose number is not 01 to 99
        TakesNoRow,      // a page field, @ROWS@ or @END@ with a number
        TakesNoWidth,    // @ROWS@ or @END@ with a width
        BadWidth,        // a width that is not 1 to kMaxFieldWidth
        OutsideRows,     // @RANK@ and the like outside @ROWS@ ... @END@
        RowsInRows,      // @ROWS@ before the @END@ of another
        EndWithoutRows,  // @END@ without its @ROWS@
        RowsWithoutEnd,  // @ROWS@ that no @END@ closes
    };
    What what;
    std::size_t line = 0;
    std::size_t column = 0;
    std::string text{};  // the placeholder between its '@'s, UTF-8 with control bytes as glyphs
};

constexpr std::size_t kMaxFieldWidth = 999;

// Parses the art, in UTF-8 or code page 437, holding the colour codes of
// codes: each such code is copied whole, never read as a placeholder, so an
// '@' of a PCBoard or Wildcat code or of an ANSI sequence stays the code's. A
// line that holds nothing but @ROWS@ or @END@ is left out, its line end too.
// REQUIRES: codes is a colour form (IsColourForm).
std::optional<TemplateError> ParseTemplate(std::string_view art, bool utf8, Format codes, Template& out);

// The template filled from the page: numbers in decimal, dates as the
// database stores them (MM/DD/YYYY), today's too. A value's control bytes
// are written as '?' in code page 437 (in UTF-8 as the symbols a code page
// 437 screen shows), and a byte that could begin a code the art's board
// expands (GuardsByte: '|' and '@' beside codes other than ANSI) as '?', so
// that no value can set a colour, move the cursor or call up a code.
std::string FillTemplate(const Template& art, const Page& page, const CivilDate& today);

}  // namespace qx
