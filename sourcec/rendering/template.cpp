/*
 * Turns page art with placeholders between '@' signs into finished pages, in two stages.
 * ParseTemplate walks the art once and cuts it into blocks of pieces, each piece either literal
 * text or a field with a fixed width; the first mistake stops it and comes back with its line and
 * column. FillTemplate then walks those blocks for a given page, writing a plain block once and a
 * rows block once per row of the page. Values stay code page 437 until they have been cut and
 * padded, and become UTF-8 last if the art is UTF-8.
 */
#include "template.h"

#include <cassert>
#include <cstdint>

#include "colours.h"
#include "cp437.h"
#include "dates.h"
#include "dbrules.h"
#include "numbers.h"
#include "pagetext.h"
#include "selection.h"

namespace qx {

namespace {

// The placeholders' names; a row field is numbered, or stands in a block.
struct FieldName {
    std::string_view name;
    Field field;
    bool row;
    bool right;  // a number, aligned to the right unless told otherwise
};

// A new entry needs its own case in Value as well: a row field without one falls to the last
// default there and shows the row's move.
constexpr FieldName kFields[] = {
    {"RANK", Field::Rank, true, true},     {"NAME", Field::Name, true, false},
    {"COUNT", Field::Count, true, true},   {"DATE", Field::Date, true, false},
    {"MOVE", Field::Move, true, true},     {"DESC", Field::Desc, true, false},
    {"MORE", Field::More, true, false},    {"BOARD", Field::Board, false, false},
    {"TITLE", Field::Title, false, false}, {"TOTAL", Field::Total, false, true},
    {"CDROM", Field::Cdrom, false, true},  {"START", Field::Start, false, false},
    {"PERIOD", Field::Period, false, false}, {"TODAY", Field::Today, false, false},
};

constexpr std::string_view kRows = "ROWS";
constexpr std::string_view kEnd = "END";

// A placeholder as written between its '@'s: a name in capitals, then a
// number, then ':' or '>' and a width.
struct Written {
    std::string_view name, number;
    // Zero means that no width was written, which leaves the field's default width and alignment
    // in force.
    char align = 0;
    std::string_view width;
};

// False when body is not of that form at all.
bool ReadWritten(std::string_view body, Written& w) {
    // For COUNT05>7 this gives name COUNT, number 05, align '>' and width 7. A body such as Name
    // fails, since reading stops at the first small letter.
    std::size_t at = 0;
    while (at < body.size() && body[at] >= 'A' && body[at] <= 'Z')
        at++;
    w.name = body.substr(0, at);
    const std::size_t digits = at;
    while (at < body.size() && body[at] >= '0' && body[at] <= '9')
        at++;
    w.number = body.substr(digits, at - digits);
    if (at < body.size() && (body[at] == ':' || body[at] == '>')) {
        w.align = body[at];
        // The rest is taken unchecked, so that a bad width is reported later as BadWidth and not
        // as an unknown placeholder.
        w.width = body.substr(at + 1);
        at = body.size();
    }
    return !w.name.empty() && at == body.size();
}

// Holds the reading position and its line and column, which move together through Advance alone
// once parsing is under way. New pieces go to the last block of out_, so there must be at least
// one block before any text is added.
class Parser {
public:
    Parser(std::string_view art, bool utf8, Format codes, Template& out)
        : art_(art), utf8_(utf8), codes_(codes), out_(out) {}

    std::optional<TemplateError> Parse() {
        out_ = Template{};
        out_.utf8 = utf8_;
        out_.codes = codes_;
        out_.blocks.emplace_back();
        // The whole art is checked before anything is read from it, so the main loop may copy
        // single bytes: a character's bytes still end up side by side in the same text.
        if (utf8_) {
            while (at_ < art_.size()) {
                const std::size_t n = Utf8Length(art_.substr(at_));
                if (n == 0)
                    return Error(TemplateError::What::BadUtf8);
                Advance(n);
            }
            // The check moved the position to the end; all three go back to the start so that
            // later errors point at the right place.
            at_ = 0, line_ = 1, column_ = 1;
        }
        while (at_ < art_.size()) {
            const std::string_view rest = art_.substr(at_);
            // Codes are tried first, so an '@' inside a colour code is copied as part of it and
            // does not open a placeholder.
            if (const std::size_t n = CodeLength(codes_, rest)) {
                Copy(n);
            } else if (rest[0] != '@') {
                Copy(1);
            } else if (rest.starts_with("@@")) {
                AddText("@");
                Advance(2);
            } else if (std::optional<TemplateError> error = Placeholder(rest)) {
                return error;
            }
        }
        // The position is now at the end of the art, so the error gives the place saved when the
        // block was opened.
        if (rows_)
            return TemplateError{TemplateError::What::RowsWithoutEnd, rows_line_, rows_column_, std::string(kRows)};
        return std::nullopt;
    }

private:
    // Moves on n bytes, counting lines and characters.
    void Advance(std::size_t n) {
        for (char c : art_.substr(at_, n)) {
            if (c == '\n') {
                line_++;
                // Lines and columns count from 1. In UTF-8 the continuation bytes, 10xxxxxx, are
                // passed over, so a two-byte letter moves the column by one.
                column_ = 1;
            } else if (!utf8_ || (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                column_++;
            }
        }
        at_ += n;
    }

    void AddText(std::string_view text) {
        std::vector<Piece>& pieces = out_.blocks.back().pieces;
        // Text joins the last piece if that is text too; after a field, or in a new block, it
        // starts a piece of its own.
        if (pieces.empty() || pieces.back().field)
            pieces.emplace_back();
        pieces.back().text += text;
    }

    void Copy(std::size_t n) {
        AddText(art_.substr(at_, n));
        Advance(n);
    }

    TemplateError Error(TemplateError::What what, std::string_view text = {}) const {
        // Takes the current position, so an error about a placeholder has to be made before
        // Advance passes it.
        return {what, line_, column_, Shown(text)};
    }

    // The placeholder's text for a message: UTF-8, control bytes as glyphs.
    std::string Shown(std::string_view text) const {
        if (!utf8_)
            return Cp437ToUtf8(text, Controls::Glyphs);
        std::string out;
        // The text is UTF-8 already; converting all of it would read each byte of a longer
        // character as a code page 437 character.
        for (char c : text)
            out += IsControlByte(c) ? Cp437ToUtf8(std::string_view(&c, 1), Controls::Glyphs) : std::string(1, c);
        return out;
    }

    // The placeholder that rest begins with, up to its closing '@'.
    std::optional<TemplateError> Placeholder(std::string_view rest) {
        using What = TemplateError::What;
        // The search stops at a line feed too, so a stray '@' is reported on its own line and does
        // not pair with one further down.
        const std::size_t close = rest.find_first_of("@\n", 1);
        if (close == std::string_view::npos || rest[close] != '@')
            return Error(What::Unclosed);
        const std::string_view body = rest.substr(1, close - 1);
        Written w;
        if (!ReadWritten(body, w))
            return Error(What::Unknown, body);
        if (w.name == kRows || w.name == kEnd)
            return Marker(w, body, rest.substr(close + 1));

        const FieldName* name = nullptr;
        for (const FieldName& f : kFields) {
            if (f.name == w.name)
                name = &f;
        }
        if (name == nullptr)
            return Error(What::Unknown, body);
        // Without a written width the field is as wide as its placeholder, both '@' included:
        // @NAME@ fills 6 columns and @NAME01@ 8, so the art around it stays in line.
        Piece piece{.text = {}, .field = name->field, .row = 0, .width = body.size() + 2, .right = name->right};
        if (!name->row && !w.number.empty())
            return Error(What::TakesNoRow, body);
        // Inside a rows block a row field may go without a number and takes the block's current
        // row; a numbered one keeps to its own row even there.
        if (name->row && w.number.empty() && !rows_)
            return Error(What::OutsideRows, body);
        if (name->row && !w.number.empty()) {
            const std::optional<std::int64_t> row = ParseWhole(w.number, 1, 99);
            // Exactly two digits are required: 01 to 99 pass, while 1, 001 and 00 do not.
            if (w.number.size() != 2 || !row)
                return Error(What::NeedsRow, body);
            piece.row = static_cast<std::size_t>(*row);
        }
        if (w.align) {
            const std::optional<std::int64_t> width =
                ParseWhole(w.width, 1, static_cast<std::int64_t>(kMaxFieldWidth));
            if (!width)
                return Error(What::BadWidth, body);
            piece.width = static_cast<std::size_t>(*width);
            // A written width also sets the side: @COUNT:5@ aligns left although counts go right
            // by default, and @NAME>9@ aligns right.
            piece.right = w.align == '>';
        }
        out_.blocks.back().pieces.push_back(std::move(piece));
        Advance(close + 1);
        return std::nullopt;
    }

    // @ROWS@ or @END@, and what follows it on its line.
    std::optional<TemplateError> Marker(const Written& w, std::string_view body, std::string_view after) {
        using What = TemplateError::What;
        if (!w.number.empty())
            return Error(What::TakesNoRow, body);
        if (w.align)
            return Error(What::TakesNoWidth, body);
        const bool rows = w.name == kRows;
        if (rows && rows_)
            return Error(What::RowsInRows, body);
        if (!rows && !rows_)
            return Error(What::EndWithoutRows, body);
        if (rows)
            rows_line_ = line_, rows_column_ = column_;
        rows_ = rows;
        // Both markers open a new block: @ROWS@ one that repeats, @END@ a plain one for the text
        // after it.
        out_.blocks.push_back({.rows = rows, .pieces = {}});

        // A marker alone on its line takes the line with it.
        const bool first = at_ == 0 || art_[at_ - 1] == '\n';
        // Only a line end directly after the marker counts; with a space in between it stays in
        // the art.
        std::size_t ending = 0;
        if (after.starts_with("\r\n"))
            ending = 2;
        else if (after.starts_with("\n"))
            ending = 1;
        // Were the line end kept after @ROWS@, it would open the new block and put an empty line
        // before each row.
        Advance(body.size() + 2 + (first ? ending : 0));
        return std::nullopt;
    }

    std::string_view art_;
    bool utf8_;
    Format codes_;
    Template& out_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    std::size_t column_ = 1;
    bool rows_ = false;  // inside @ROWS@ ... @END@
    std::size_t rows_line_ = 0, rows_column_ = 0;
};

std::string StoredText(const auto& field) {
    return {field.data(), field.size()};
}

// A field's value, code page 437; nothing for a row the page does not have.
// With a period the page's totals and start are the period's, as the
// bulletin's forms give them.
std::optional<std::string> Value(Field field, const Page& page, const PageRow* row, const CivilDate& today) {
    switch (field) {
    case Field::Board:
        return page.board;
    case Field::Title:
        return PageTitle(page, true);
    case Field::Total:
        return std::to_string(page.period ? page.period->downloads : page.downloads);
    case Field::Cdrom:
        return std::to_string(page.period ? page.period->cdroms : page.cdroms);
    case Field::Start:
        return StoredText(page.period ? MakeDateText(page.period->counted_from) : page.start_date);
    case Field::Period:
        return page.period ? PeriodLabel(page.period->spec, true) : std::string();
    case Field::Today:
        return StoredText(MakeDateText(today));
    default:
        break;
    }
    // The page's own fields are answered above and need no row; from here on each field reads one.
    if (row == nullptr)
        return std::nullopt;
    switch (field) {
    case Field::Rank:
        return std::to_string(row->rank);
    case Field::Name:
        return ShownName(row->name);
    case Field::Count:
        return std::to_string(row->count);
    case Field::Date:
        return StoredText(row->date);
    case Field::Desc:
    case Field::More: {
        // DESC is the first line of the description and MORE the second; a row with fewer lines
        // gives an empty value.
        const std::size_t line = field == Field::Desc ? 0 : 1;
        return line < row->description.size() ? row->description[line] : std::string();
    }
    default:
        return row->move ? PlainMove(*row->move) : std::string();
    }
}

// A value in its field: its control bytes and the bytes that would begin a
// code made harmless, cut to the width, padded with spaces, in the art's
// encoding.
std::string Fit(const Template& art, const Piece& piece, std::string value) {
    // In UTF-8 art a control byte is written as its symbol, which sets
    // nothing; every other byte that could begin a code is '?'.
    for (char& c : value) {
        // This comes before the conversion, while each character is one byte, and replaces byte
        // for byte, so the length does not change.
        if (IsControlByte(c) ? !art.utf8 : GuardsByte(art.codes, c))
            c = '?';
    }
    // Bytes are columns here, so cutting by size is exact. The cut drops the end whichever side
    // the field aligns to; after it the pad length below cannot go under zero.
    if (value.size() > piece.width)
        value.resize(piece.width);
    const std::string pad(piece.width - value.size(), ' ');
    value = piece.right ? pad + value : value + pad;
    return art.utf8 ? Cp437ToUtf8(value, Controls::Glyphs) : value;
}

void FillPieces(std::string& out, const Template& art, const std::vector<Piece>& pieces, const Page& page,
                const PageRow* block_row, const CivilDate& today) {
    for (const Piece& piece : pieces) {
        if (!piece.field) {
            out += piece.text;
            continue;
        }
        const PageRow* row = block_row;
        // Rows in the art count from 1. On a page of 8 rows @NAME09@ has no row, even inside a
        // rows block, where the current row is not used in its place.
        if (piece.row > 0)
            row = piece.row <= page.rows.size() ? &page.rows[piece.row - 1] : nullptr;
        // A missing value is still fitted, so it becomes spaces of the field's full width and what
        // follows keeps its column.
        out += Fit(art, piece, Value(*piece.field, page, row, today).value_or(""));
    }
}

}  // namespace

std::optional<TemplateError> ParseTemplate(std::string_view art, bool utf8, Format codes, Template& out) {
    // The caller must pass a colour form; the assert checks this in debug builds only. If an error
    // is returned, out holds just the part read before it.
    assert(IsColourForm(codes));
    return Parser(art, utf8, codes, out).Parse();
}

std::string FillTemplate(const Template& art, const Page& page, const CivilDate& today) {
    std::string out;
    for (const Block& block : art.blocks) {
        if (!block.rows) {
            FillPieces(out, art, block.pieces, page, nullptr, today);
            continue;
        }
        // The block's literal text repeats with its fields, and a page with no rows writes nothing
        // for the block.
        for (const PageRow& row : page.rows)
            FillPieces(out, art, block.pieces, page, &row, today);
    }
    return out;
}

}  // namespace qx
