#include "tables.h"

#include <cassert>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "cp437.h"
#include "dates.h"
#include "selection.h"
#include "sheetvalues.h"

namespace qx {

namespace {

// How much FileRow gathers before it writes.
constexpr std::size_t kFlushSize = 1 << 16;

// The most columns of any shape: room for a row's views on the stack.
constexpr std::size_t kMostColumns = 8;

struct Column {
    const char* key;      // csv, tsv and json
    const char* heading;  // text
    std::size_t width;    // text, in characters; 0 for the rank, sized to the rows
    bool right;           // text: aligned right
    // csv and tsv: a text a spreadsheet must keep as it stands (a name),
    // guarded whenever it would take it for a value.
    bool literal = false;
};

constexpr Column kFiles[] = {
    {"rank", "Rank", 0, true},
    {"name", "Name", 12, false, true},
    {"count", "Count", 6, true},
    {"last_download", "Last download", 13, false},
};
constexpr Column kShow[] = {
    {"name", "Name", 12, false, true},
    {"count", "Count", 6, true},
    {"last_download", "Last download", 13, false},
    {"rank", "Rank", 7, true},
    {"position", "Position", 8, true},
};
constexpr Column kProblems[] = {
    {"where", "Where", 6, false},
    {"record", "Record", 0, true},
    {"name", "Name", 12, false, true},
    {"code", "Code", 19, false},
    {"detail", "Detail", 0, false},
    {"severity", "Severity", 8, false},
};
constexpr Column kHistory[] = {
    {"date", "Date", 10, false},
    {"records", "Records", 7, true},
    {"downloads", "Downloads", 10, true},
    {"since", "Since", 8, true},
};
constexpr Column kDiff[] = {
    {"name", "Name", 12, false, true},
    {"old", "Old", 6, true},
    {"new", "New", 6, true},
    {"downloads", "Downloads", 9, true},
    {"change", "Change", 0, false},
};
constexpr Column kMoves[] = {
    {"rank", "Rank", 0, true},
    {"name", "Name", 12, false, true},
    {"count", "Count", 6, true},
    {"last_download", "Last download", 13, false},
    {"movement", "Move", 6, false},
    {"places", "Places", 6, true},
    {"previous_rank", "Previous", 8, true},
};
constexpr Column kDescribedFiles[] = {
    {"rank", "Rank", 0, true},
    {"name", "Name", 12, false},
    {"count", "Count", 6, true},
    {"last_download", "Last download", 13, false},
    {"description", "Description", 45, false},
};
constexpr Column kDescribedMoves[] = {
    {"rank", "Rank", 0, true},
    {"name", "Name", 12, false},
    {"count", "Count", 6, true},
    {"last_download", "Last download", 13, false},
    {"movement", "Move", 6, false},
    {"places", "Places", 6, true},
    {"previous_rank", "Previous", 8, true},
    {"description", "Description", 45, false},
};

std::span<const Column> Columns(Shape shape) {
    switch (shape) {
    case Shape::Files:
        return kFiles;
    case Shape::Show:
        return kShow;
    case Shape::History:
        return kHistory;
    case Shape::Diff:
        return kDiff;
    case Shape::Moves:
        return kMoves;
    case Shape::DescribedFiles:
        return kDescribedFiles;
    case Shape::DescribedMoves:
        return kDescribedMoves;
    case Shape::Problems:
        break;
    }
    return kProblems;
}

// The key of the json document's array of rows.
const char* ArrayKey(Shape shape) {
    switch (shape) {
    case Shape::Problems:
        return "problems";
    case Shape::History:
        return "snapshots";
    case Shape::Files:
    case Shape::Show:
    case Shape::Diff:
    case Shape::Moves:
    case Shape::DescribedFiles:
    case Shape::DescribedMoves:
        break;
    }
    return "files";
}

std::size_t Digits(std::size_t n) {
    std::size_t digits = 1;
    for (; n >= 10; n /= 10)
        digits++;
    return digits;
}

// The writers below put a value's bytes at a cursor and return the cursor
// after them; the caller has made room for what they may write. A byte of
// code page 437 is at most 3 of UTF-8, each of which json may escape into 6
// ("\u0001"); beside that a cell takes its key, quotes, a guard, a
// separator and its padding.
constexpr std::size_t kMostPerByte = 18;
constexpr std::size_t kMostAroundCell = 64;

std::size_t RoomFor(std::string_view text) {
    return kMostPerByte * text.size() + kMostAroundCell;
}

char* Put(char* at, std::string_view text) {
    if (!text.empty())
        std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// What write puts, appended to out, given room for `room` bytes.
template <typename Write>
void AppendWith(std::string& out, std::size_t room, Write write) {
    const std::size_t start = out.size();
    out.resize(start + room);
    char* const end = write(out.data() + start);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// Printable ASCII, which code page 437 and UTF-8 write alike: a text of it
// needs no conversion, whatever becomes of control bytes. Eight bytes are
// looked at at once, as every row's name and date are: a byte is printable
// when its high bit is clear, adding 0x60 sets it (the byte is 0x20 or more)
// and adding 0x01 does not (it is below 0x7F). Below 0x80 neither addition
// carries into the next byte, and a byte of 0x80 or more fails the word
// whatever its carry does.
bool IsPlainAscii(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        if (((word | ~(word + 0x60 * kOnes) | (word + kOnes)) & kHigh) != 0)
            return false;
    }
    for (; at < text.size(); at++) {
        if (text[at] < 0x20 || text[at] > 0x7E)
            return false;
    }
    return true;
}

// The cell as UTF-8, control bytes as symbols for people or kept for data:
// a view of its own bytes where they are UTF-8 already, else of converted.
std::string_view Utf8Of(const CellView& cell, Controls controls, std::string& converted) {
    if (cell.kind != Cell::Text || IsPlainAscii(cell.text))
        return cell.text;
    converted = Cp437ToUtf8(cell.text, controls);
    return converted;
}

char* PutJsonString(char* at, std::string_view utf8) {
    *at++ = '"';
    for (char c : utf8) {
        switch (c) {
        case '"':
            at = Put(at, "\\\"");
            break;
        case '\\':
            at = Put(at, "\\\\");
            break;
        case '\n':
            at = Put(at, "\\n");
            break;
        case '\r':
            at = Put(at, "\\r");
            break;
        case '\t':
            at = Put(at, "\\t");
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                constexpr char kHex[] = "0123456789abcdef";
                at = Put(at, "\\u00");
                *at++ = kHex[c >> 4];
                *at++ = kHex[c & 0xF];
            } else {
                *at++ = c;
            }
        }
    }
    *at++ = '"';
    return at;
}

char* PutJsonValue(char* at, const CellView& cell, std::string& converted) {
    switch (cell.kind) {
    case Cell::Number:
        return Put(at, cell.text);
    case Cell::Null:
        return Put(at, "null");
    case Cell::Text:
    case Cell::Raw:
        break;
    }
    return PutJsonString(at, Utf8Of(cell, Controls::Keep, converted));
}

// The ' before a text that a spreadsheet would take for a formula (one
// that starts with =, +, -, @, a tab or a carriage return, after OWASP's
// advice), before one that starts with ' itself, so that import, which
// takes one ' off a name, gets every name back as it was, and before a
// literal text (a name) that it would take for a value or trim (see
// sheetvalues.h): a spreadsheet keeps a text after a ' as it stands, the '
// included, and writes it back so. Numbers are never guarded.
std::string_view Guard(const CellView& cell, std::string_view utf8, bool literal) {
    if ((cell.kind != Cell::Text && cell.kind != Cell::Raw) || utf8.empty())
        return "";
    if (std::string_view("=+-@\t\r'").find(utf8.front()) != std::string_view::npos)
        return "'";
    return literal && cell.kind == Cell::Text && SheetConverts(utf8) ? "'" : "";
}

// Whether a field must be quoted: it holds the separator, a quote or a line
// end. A quote anywhere, so that no reader (sqlite3's, Python's) takes a
// field that begins with one for a quoted field.
bool NeedsQuotes(std::string_view utf8, char separator) {
    for (char c : utf8) {
        if (c == separator || c == '"' || c == '\r' || c == '\n')
            return true;
    }
    return false;
}

// A field of csv or tsv after RFC 4180, as spreadsheets and sqlite3 read
// both: quoted where it must be, its quotes doubled.
char* PutField(char* at, std::string_view utf8, std::string_view guard, char separator) {
    if (!NeedsQuotes(utf8, separator))
        return Put(Put(at, guard), utf8);
    *at++ = '"';
    at = Put(at, guard);
    for (char c : utf8) {
        if (c == '"')
            *at++ = '"';
        *at++ = c;
    }
    *at++ = '"';
    return at;
}

char* PutCsvField(char* at, std::string_view utf8, std::string_view guard) {
    return PutField(at, utf8, guard, ',');
}

char* PutTsvField(char* at, std::string_view utf8, std::string_view guard) {
    return PutField(at, utf8, guard, '\t');
}

// The cell for people, padded with spaces to width characters: a text's
// control bytes as symbols, no value as "-". One byte of code page 437, or
// of a path, is one character on the screen.
char* PutPadded(char* at, const CellView& cell, std::size_t width, bool right, std::string& converted) {
    const CellView shown = cell.kind == Cell::Null ? CellView{Cell::Text, "-"} : cell;
    const std::size_t spaces = width > shown.text.size() ? width - shown.text.size() : 0;
    if (right)
        at = std::fill_n(at, spaces, ' ');
    at = Put(at, Utf8Of(shown, Controls::Glyphs, converted));
    if (!right)
        at = std::fill_n(at, spaces, ' ');
    return at;
}

CellView ViewOf(const Cell& cell) {
    return {cell.kind, cell.text};
}

// Room for the digits of any number of 64 bits and a sign.
constexpr std::size_t kDecimalSize = 24;

// n in decimal digits, written into text: no locale, no stream.
template <typename Number>
std::string_view Decimal(Number n, char (&text)[kDecimalSize]) {
    const char* end = std::to_chars(text, text + kDecimalSize, n).ptr;
    return {text, static_cast<std::size_t>(end - text)};
}

}  // namespace

Cell TextCell(std::string cp437) {
    return {Cell::Text, std::move(cp437)};
}

Cell RawCell(std::string bytes) {
    return {Cell::Raw, std::move(bytes)};
}

Cell NumberCell(std::int64_t value) {
    return {Cell::Number, std::to_string(value)};
}

Cell NullCell() {
    return {Cell::Null, ""};
}

bool IsRowFormat(Format format) {
    switch (format) {
    case Format::Text:
    case Format::Csv:
    case Format::Tsv:
    case Format::Json:
        return true;
    case Format::Cp437:
    case Format::Utf8:
    case Format::Ansi:
    case Format::Html:
    case Format::Markdown:
    case Format::Pipe:
    case Format::CtrlA:
    case Format::PcBoard:
    case Format::Wildcat:
        break;
    }
    return false;
}

void WriteByteOrderMark(std::ostream& out) {
    out << "\xEF\xBB\xBF";
}

std::string JsonString(std::string_view utf8) {
    std::string out;
    AppendWith(out, RoomFor(utf8), [&](char* at) { return PutJsonString(at, utf8); });
    return out;
}

std::string CsvField(std::string_view utf8) {
    std::string out;
    const std::string_view guard = Guard({Cell::Text, utf8}, utf8, false);
    AppendWith(out, RoomFor(utf8), [&](char* at) { return PutCsvField(at, utf8, guard); });
    return out;
}

std::string TsvField(std::string_view utf8) {
    std::string out;
    const std::string_view guard = Guard({Cell::Text, utf8}, utf8, false);
    AppendWith(out, RoomFor(utf8), [&](char* at) { return PutTsvField(at, utf8, guard); });
    return out;
}

std::string PadText(std::string_view cp437, std::size_t width, bool right) {
    std::string out, converted;
    AppendWith(out, RoomFor(cp437) + width,
               [&](char* at) { return PutPadded(at, {Cell::Text, cp437}, width, right, converted); });
    return out;
}

RowWriter::RowWriter(std::ostream& out, Format format, Shape shape, std::size_t rows, std::string_view json_lead)
    : out_(out), format_(format), shape_(shape) {
    assert(IsRowFormat(format));
    const std::span<const Column> columns = Columns(shape);
    CellView headings[kMostColumns]{};
    for (std::size_t i = 0; i < columns.size(); i++) {
        const std::size_t heading = std::string_view(columns[i].heading).size();
        widths_.push_back(std::max(columns[i].width ? columns[i].width : Digits(rows), heading));
        headings[i] = {Cell::Text, format == Format::Text ? columns[i].heading : columns[i].key};
    }
    if (format_ == Format::Json) {
        const std::string_view key = ArrayKey(shape);
        char* at = Room(json_lead.size() + key.size() + 8);
        at = Put(Put(Put(Put(at, "{"), json_lead), "\""), key);
        used_ = static_cast<std::size_t>(Put(at, "\": [") - buf_.get());
    } else {
        PutRow({headings, columns.size()});
    }
    Flush();
}

RowWriter::~RowWriter() {
    Flush();
}

void RowWriter::Row(const std::vector<Cell>& cells) {
    assert(cells.size() <= kMostColumns);
    CellView views[kMostColumns]{};
    std::transform(cells.begin(), cells.end(), views, ViewOf);
    PutRow({views, cells.size()});
    Flush();
}

void RowWriter::FileRow(std::size_t rank, const FILCTR_REC& rec) {
    assert(shape_ == Shape::Files);
    char rank_digits[kDecimalSize], count_digits[kDecimalSize], iso[kIsoDateSize];
    const CellView cells[] = {
        {Cell::Number, Decimal(rank, rank_digits)},
        {Cell::Text, ShownNameView(rec.fil_name)},
        {Cell::Number, Decimal(rec.fil_cnt, count_digits)},
        {Cell::Text, ShownDate(rec.fil_lastdate, iso)},
    };
    PutRow(cells);
    if (used_ >= kFlushSize)
        Flush();
}

char* RowWriter::Room(std::size_t bytes) {
    if (room_ - used_ < bytes)
        Flush();
    if (room_ < bytes) {
        room_ = std::max(bytes, kFlushSize + (kFlushSize >> 2));
        buf_ = std::make_unique_for_overwrite<char[]>(room_);
    }
    return buf_.get() + used_;
}

void RowWriter::PutRow(std::span<const CellView> cells) {
    const std::span<const Column> columns = Columns(shape_);
    assert(cells.size() == columns.size());
    std::size_t room = 8;
    for (std::size_t i = 0; i < cells.size(); i++)
        room += RoomFor(cells[i].text) + widths_[i];
    char* at = Room(room);
    std::string converted;  // a cell's UTF-8, where it needs converting
    switch (format_) {
    case Format::Json:
        at = Put(at, first_ ? "\n  {" : ",\n  {");
        for (std::size_t i = 0; i < cells.size(); i++) {
            if (i)
                at = Put(at, ", ");
            // A key is a plain word: nothing in it to escape.
            at = Put(Put(Put(at, "\""), columns[i].key), "\": ");
            at = PutJsonValue(at, cells[i], converted);
        }
        *at++ = '}';
        break;
    case Format::Csv:
    case Format::Tsv: {
        // Control bytes as the symbols the text form shows, so that none
        // reaches whoever shows the file.
        const char separator = format_ == Format::Csv ? ',' : '\t';
        for (std::size_t i = 0; i < cells.size(); i++) {
            if (i)
                *at++ = separator;
            const std::string_view utf8 = Utf8Of(cells[i], Controls::Glyphs, converted);
            at = PutField(at, utf8, Guard(cells[i], utf8, columns[i].literal), separator);
        }
        at = Put(at, format_ == Format::Csv ? "\r\n" : "\n");
        break;
    }
    default:
        // Text. The last column is not padded, so that no line ends in spaces.
        for (std::size_t i = 0; i < cells.size(); i++) {
            const bool last = i + 1 == cells.size();
            const std::size_t width = last && !columns[i].right ? 0 : widths_[i];
            if (i)
                at = Put(at, "  ");
            at = PutPadded(at, cells[i], width, columns[i].right, converted);
        }
        *at++ = '\n';
    }
    used_ = static_cast<std::size_t>(at - buf_.get());
    first_ = false;
}

void RowWriter::Flush() {
    if (used_ == 0)
        return;
    out_.write(buf_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
}

void RowWriter::Finish() {
    if (format_ == Format::Json) {
        const std::string_view close = first_ ? "]}\n" : "\n]}\n";
        used_ = static_cast<std::size_t>(Put(Room(close.size()), close) - buf_.get());
    }
    Flush();
}

std::vector<Cell> FileCells(std::size_t rank, const FILCTR_REC& rec) {
    return {NumberCell(static_cast<std::int64_t>(rank)), TextCell(ShownName(rec.fil_name)),
            NumberCell(rec.fil_cnt), TextCell(ShownDate(rec.fil_lastdate))};
}

std::vector<Cell> ProblemCells(const Problem& problem) {
    const bool header = problem.record == 0;
    return {TextCell(header ? "header" : "record"),
            header ? NullCell() : NumberCell(static_cast<std::int64_t>(problem.record)),
            header ? NullCell() : TextCell(ShownName(problem.name)), TextCell(problem.code),
            TextCell(problem.detail), TextCell(problem.warning ? "warning" : "problem")};
}

void WriteProblemLine(std::ostream& out, std::string_view path, const std::vector<Cell>& cells) {
    assert(cells.size() == Columns(Shape::Problems).size());
    out << path << ": ";
    if (cells[1].kind == Cell::Null)
        out << "header";
    else
        out << "record " << cells[1].text << " (" << PadText(cells[2].text, 0, false) << ")";
    out << ": " << (cells[5].text == "warning" ? "warning: " : "") << cells[3].text << ": "
        << PadText(cells[4].text, 0, false) << "\n";
}

namespace {

// One value of info or header: its key for scripts, its label for people.
struct Field {
    const char* key;
    const char* label;
    Cell value;
};

// Text: a line per value, "label: value"; csv and tsv: a header line and
// one row; json: one object.
void WriteFields(std::ostream& out, Format format, const std::vector<Field>& fields) {
    std::string keys, values, converted;
    for (const Field& field : fields) {
        const bool first = &field == &fields[0];
        const CellView value = ViewOf(field.value);
        const std::size_t room = RoomFor(value.text) + RoomFor(field.key);
        switch (format) {
        case Format::Json:
            AppendWith(values, room, [&](char* at) {
                at = Put(PutJsonString(Put(at, first ? "{" : ", "), field.key), ": ");
                return PutJsonValue(at, value, converted);
            });
            break;
        case Format::Csv:
        case Format::Tsv: {
            const char separator = format == Format::Csv ? ',' : '\t';
            if (!first)
                keys += separator;
            keys += field.key;
            AppendWith(values, room, [&](char* at) {
                const std::string_view utf8 = Utf8Of(value, Controls::Glyphs, converted);
                if (!first)
                    *at++ = separator;
                return PutField(at, utf8, Guard(value, utf8, false), separator);
            });
            break;
        }
        default:
            values += PadText(std::string(field.label) + ":", 18, false);
            AppendWith(values, room, [&](char* at) { return PutPadded(at, value, 0, false, converted); });
            values += "\n";
        }
    }
    switch (format) {
    case Format::Json:
        out << values << "}\n";
        break;
    case Format::Csv:
        out << keys << "\r\n" << values << "\r\n";
        break;
    case Format::Tsv:
        out << keys << "\n" << values << "\n";
        break;
    default:
        out << values;
    }
}

}  // namespace

void WriteHeader(std::ostream& out, Format format, const std::string& path, const FILCTR_HED& hed) {
    WriteFields(out, format,
                {
                    {"path", "path", RawCell(path)},
                    {"start_date", "start date", TextCell(ShownDate(hed.start_date))},
                    {"last_date", "last date", TextCell(ShownDate(hed.last_date))},
                    {"downloads", "downloads", NumberCell(hed.num_fildls)},
                    {"cdrom", "CD-ROM transfers", NumberCell(hed.num_cdroms)},
                    {"update", "update flag", TextCell(std::string(1, hed.update))},
                });
}

void WriteInfo(std::ostream& out, Format format, const InfoValues& info) {
    WriteFields(out, format, {
        {"path", "path", RawCell(info.path)},
        {"records", "records", NumberCell(static_cast<std::int64_t>(info.records))},
        {"start_date", "start date", TextCell(ShownDate(info.hed.start_date))},
        {"last_date", "last date", TextCell(ShownDate(info.hed.last_date))},
        {"downloads", "downloads", NumberCell(info.hed.num_fildls)},
        {"cdrom", "CD-ROM transfers", NumberCell(info.hed.num_cdroms)},
        {"update", "update flag", TextCell(std::string(1, info.hed.update))},
        {"sum_of_counts", "sum of counts", NumberCell(info.sum_of_counts)},
        {"trailing_bytes", "trailing bytes", NumberCell(static_cast<std::int64_t>(info.trailing_bytes))},
    });
}

}  // namespace qx
