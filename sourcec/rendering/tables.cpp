#include "tables.h"

#include <cassert>
#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <optional>

#include "cp437.h"
#include "dates.h"
#include "selection.h"

namespace qx {

namespace {

// How much FileRow gathers before it writes.
constexpr std::size_t kFlushSize = 1 << 16;

struct Column {
    const char* key;      // csv, tsv and json
    const char* heading;  // text
    std::size_t width;    // text, in characters; 0 for the rank, sized to the rows
    bool right;           // text: aligned right
};

const std::vector<Column>& Columns(Shape shape) {
    static const std::vector<Column> kFiles = {
        {"rank", "Rank", 0, true},
        {"name", "Name", 12, false},
        {"count", "Count", 6, true},
        {"last_download", "Last download", 13, false},
    };
    static const std::vector<Column> kShow = {
        {"name", "Name", 12, false},
        {"count", "Count", 6, true},
        {"last_download", "Last download", 13, false},
        {"rank", "Rank", 7, true},
        {"position", "Position", 8, true},
    };
    static const std::vector<Column> kProblems = {
        {"where", "Where", 6, false},
        {"record", "Record", 0, true},
        {"name", "Name", 12, false},
        {"code", "Code", 19, false},
        {"detail", "Detail", 0, false},
        {"severity", "Severity", 8, false},
    };
    static const std::vector<Column> kHistory = {
        {"date", "Date", 10, false},
        {"records", "Records", 7, true},
        {"downloads", "Downloads", 10, true},
        {"since", "Since", 8, true},
    };
    static const std::vector<Column> kDiff = {
        {"name", "Name", 12, false},
        {"old", "Old", 6, true},
        {"new", "New", 6, true},
        {"downloads", "Downloads", 9, true},
        {"change", "Change", 0, false},
    };
    switch (shape) {
    case Shape::Files:
        return kFiles;
    case Shape::Show:
        return kShow;
    case Shape::History:
        return kHistory;
    case Shape::Diff:
        return kDiff;
    case Shape::Problems:
        break;
    }
    return kProblems;
}

// The cell as UTF-8, control bytes as symbols for people or kept for data.
std::string Utf8Of(const Cell& cell, Controls controls) {
    return cell.kind == Cell::Text ? Cp437ToUtf8(cell.text, controls) : cell.text;
}

std::string JsonValue(const Cell& cell) {
    switch (cell.kind) {
    case Cell::Number:
        return cell.text;
    case Cell::Null:
        return "null";
    default:
        return JsonString(Utf8Of(cell, Controls::Keep));
    }
}

std::size_t Digits(std::size_t n) {
    std::size_t digits = 1;
    for (; n >= 10; n /= 10)
        digits++;
    return digits;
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

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
                out += esc;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

namespace {

// Whether a field is a negative whole number as the kit writes one, which
// a spreadsheet reads as that number and writes back the same.
bool IsNegativeNumber(std::string_view utf8) {
    if (utf8.size() < 2 || utf8[0] != '-' || utf8[1] == '0')
        return false;
    return std::all_of(utf8.begin() + 1, utf8.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The ' before a field that a spreadsheet would take for a formula (one
// that starts with =, +, -, @, a tab or a carriage return, after OWASP's
// advice) and before one that starts with ' itself, so that import, which
// takes one ' off a name, gets every name back as it was.
std::string_view Guard(std::string_view utf8) {
    if (utf8.empty() || IsNegativeNumber(utf8))
        return "";
    return std::string_view("=+-@\t\r'").find(utf8.front()) != std::string_view::npos ? "'" : "";
}

}  // namespace

std::string CsvField(std::string_view utf8) {
    const std::string_view guard = Guard(utf8);
    if (utf8.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(guard) + std::string(utf8);
    std::string out = "\"";
    out += guard;
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string TsvField(std::string_view utf8) {
    std::string out(Guard(utf8));
    for (char c : utf8) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// shown, `length` characters on the screen, padded to width.
std::string Pad(const std::string& shown, std::size_t length, std::size_t width, bool right) {
    const std::string pad(width > length ? width - length : 0, ' ');
    return right ? pad + shown : shown + pad;
}

std::string Padded(const Cell& cell, std::size_t width, bool right) {
    if (cell.kind == Cell::Raw)
        return Pad(cell.text, cell.text.size(), width, right);
    return PadText(cell.kind == Cell::Null ? "-" : cell.text, width, right);
}

}  // namespace

std::string PadText(std::string_view cp437, std::size_t width, bool right) {
    // One byte of code page 437 is one character on the screen.
    return Pad(Cp437ToUtf8(cp437, Controls::Glyphs), cp437.size(), width, right);
}

RowWriter::RowWriter(std::ostream& out, Format format, Shape shape, std::size_t rows)
    : out_(out), format_(format), shape_(shape) {
    const std::vector<Column>& columns = Columns(shape);
    std::vector<Cell> headings;
    for (const Column& column : columns) {
        const std::size_t heading = std::string_view(column.heading).size();
        widths_.push_back(std::max(column.width ? column.width : Digits(rows), heading));
        headings.push_back(TextCell(format == Format::Text ? column.heading : column.key));
    }
    if (format_ == Format::Json) {
        out_ << "{\"" << (shape == Shape::Problems ? "problems" : shape == Shape::History ? "snapshots" : "files")
             << "\": [";
        return;
    }
    Row(headings);
}

RowWriter::~RowWriter() {
    Flush();
}

void RowWriter::Row(const std::vector<Cell>& cells) {
    const std::vector<Column>& columns = Columns(shape_);
    assert(cells.size() == columns.size());
    Flush();
    if (format_ == Format::Json) {
        out_ << (first_ ? "\n  {" : ",\n  {");
        for (std::size_t i = 0; i < columns.size(); i++)
            out_ << (i ? ", " : "") << JsonString(columns[i].key) << ": " << JsonValue(cells[i]);
        out_ << "}";
        first_ = false;
        return;
    }
    std::string line;
    for (std::size_t i = 0; i < columns.size(); i++) {
        const Cell& cell = cells[i];
        switch (format_) {
        case Format::Csv:
            line += (i ? "," : "") + CsvField(Utf8Of(cell, Controls::Keep));
            break;
        case Format::Tsv:
            line += (i ? "\t" : "") + TsvField(Utf8Of(cell, Controls::Keep));
            break;
        default: {
            // The last column is not padded, so that no line ends in spaces.
            const bool last = i + 1 == columns.size();
            const std::size_t width = last && !columns[i].right ? 0 : widths_[i];
            line += i ? "  " : "";
            line += Padded(cell, width, columns[i].right);
        }
        }
    }
    out_ << line << (format_ == Format::Csv ? "\r\n" : "\n");
    first_ = false;
}

void RowWriter::Finish() {
    Flush();
    if (format_ == Format::Json)
        out_ << (first_ ? "]}\n" : "\n]}\n");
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
    std::string keys, values;
    for (const Field& field : fields) {
        const bool first = &field == &fields[0];
        switch (format) {
        case Format::Json:
            values += (first ? "{" : ", ") + JsonString(field.key) + ": " + JsonValue(field.value);
            break;
        case Format::Csv:
            keys += (first ? "" : ",") + std::string(field.key);
            values += (first ? "" : ",") + CsvField(Utf8Of(field.value, Controls::Keep));
            break;
        case Format::Tsv:
            keys += (first ? "" : "\t") + std::string(field.key);
            values += (first ? "" : "\t") + TsvField(Utf8Of(field.value, Controls::Keep));
            break;
        default:
            values += PadText(std::string(field.label) + ":", 18, false) +
                      Padded(field.value, 0, false) + "\n";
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

namespace qx {

namespace {

// A row of Files is written by hand when its name is printable ASCII, which
// every form shows as it stands but for the escapes of csv, tsv and json,
// and its date names a day. Any other goes through the cells.
bool IsPlainName(std::string_view name) {
    for (char c : name) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    return true;
}

// "YYYY-MM-DD", as IsoText writes it.
void PutIso(const CivilDate& date, char* out) {
    auto put = [&](int at, int width, int value) {
        for (int i = at + width - 1; i >= at; i--, value /= 10)
            out[i] = static_cast<char>('0' + value % 10);
    };
    put(0, 4, date.year % 10000);
    out[4] = '-';
    put(5, 2, date.month % 100);
    out[7] = '-';
    put(8, 2, date.day % 100);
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

void RowWriter::FileRow(std::size_t rank, const FILCTR_REC& rec) {
    assert(shape_ == Shape::Files);
    std::size_t length = kNameSize;
    while (length > 0 && rec.fil_name[length - 1] == ' ')
        length--;
    const std::string_view name(rec.fil_name.data(), length);
    const std::optional<CivilDate> day = ParseDateText(rec.fil_lastdate);
    if (!day || !IsPlainName(name) || format_ > Format::Json) {
        Row(FileCells(rank, rec));
        return;
    }
    char ranktext[kDecimalSize], counttext[kDecimalSize], date[kDateSize];
    const std::string_view ranks = Decimal(rank, ranktext);
    const std::string_view count = Decimal(rec.fil_cnt, counttext);
    PutIso(*day, date);
    const std::string_view iso(date, kDateSize);
    // The row is put together on the stack, then appended whole: at most 20
    // digits of rank, a name of 12 characters escaped (json: 6 bytes each),
    // 6 of count, 10 of date and the form's own 50 or so.
    char row[256];
    char* at = row;
    auto put = [&at](std::initializer_list<std::string_view> texts) {
        for (std::string_view text : texts) {
            std::memcpy(at, text.data(), text.size());
            at += text.size();
        }
    };
    // Text pads a column with spaces to its width.
    auto pad = [&](std::string_view text, std::size_t width, bool right) {
        const std::size_t spaces = width > text.size() ? width - text.size() : 0;
        if (right)
            at = std::fill_n(at, spaces, ' ');
        put({text});
        if (!right)
            at = std::fill_n(at, spaces, ' ');
    };
    switch (format_) {
    case Format::Csv:
        put({ranks, ",", CsvField(name), ",", count, ",", iso, "\r\n"});
        break;
    case Format::Tsv:
        put({ranks, "\t", TsvField(name), "\t", count, "\t", iso, "\n"});
        break;
    case Format::Json:
        put({first_ ? "\n  {\"rank\": " : ",\n  {\"rank\": ", ranks, ", \"name\": ", JsonString(name), ", \"count\": ",
             count, ", \"last_download\": \"", iso, "\"}"});
        break;
    default:
        // The last column is not padded, so that no line ends in spaces.
        pad(ranks, widths_[0], true);
        put({"  "});
        pad(name, widths_[1], false);
        put({"  "});
        pad(count, widths_[2], true);
        put({"  ", iso, "\n"});
    }
    buf_.append(row, static_cast<std::size_t>(at - row));
    first_ = false;
    if (buf_.size() >= kFlushSize)
        Flush();
}

void RowWriter::Flush() {
    if (buf_.empty())
        return;
    out_ << buf_;
    buf_.clear();
}

}  // namespace qx
