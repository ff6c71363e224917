// The output forms of qxdb's results, after the sqlite3 shell's modes: a
// command computes its rows once and they are written in the format asked
// for. text is for people: aligned columns under headings, control bytes
// shown as the symbols a code page 437 screen shows. csv (RFC 4180, CR LF
// line ends), tsv (tab-separated; tab, line feed, carriage return and
// backslash written as \t \n \r \\) and json (RFC 8259) are for scripts and
// name their columns alike. Names and dates come in as code page 437 and go
// out as UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dbrules.h"
#include "reporting.h"
#include "requests.h"

namespace qx {

// One value of a row.
struct Cell {
    enum Kind {
        Text,    // code page 437 bytes: a name, a date as shown
        Raw,     // bytes written as they stand: a path
        Number,
        Null,    // no value: empty in csv and tsv, null in json
    };
    Kind kind;
    std::string text;
};
Cell TextCell(std::string cp437);
Cell RawCell(std::string bytes);
Cell NumberCell(std::int64_t value);
Cell NullCell();

// A cell seen in place: the kind and bytes of a Cell, or of a field of a
// record, without a copy. Every row goes out through views.
struct CellView {
    Cell::Kind kind;
    std::string_view text;
};

// The forms a RowWriter writes: text, csv, tsv and json (the others are
// top's pages).
bool IsRowFormat(Format format);

// The rows each command writes, and their columns:
//   Files     rank, name, count, last_download          (list, and top as json)
//   Show      name, count, last_download, rank, position
//   Problems  where, record, name, code, detail, severity  (check)
//   History   date, records, downloads, since            (history)
//   Diff      name, old, new, downloads, change           (diff)
//   Moves     rank, name, count, last_download, movement, places,
//             previous_rank                              (top as json with moves)
//   DescribedFiles, DescribedMoves
//             the same, and description                  (top as json, described)
enum class Shape { Files, Show, Problems, History, Diff, Moves, DescribedFiles, DescribedMoves };

// Writes rows of one shape as they come. Text pads every column to a fixed
// width, the rank to the digits of `rows`, the number of rows to come. Row
// and FileRow write through one path and differ only in when the bytes go
// out: Row's at once, FileRow's in large writes.
class RowWriter {
public:
    // json_lead: members the json document holds before its array of rows,
    // each written whole and followed by ", ".
    // REQUIRES: IsRowFormat(format).
    RowWriter(std::ostream& out, Format format, Shape shape, std::size_t rows, std::string_view json_lead = {});
    // Writes what FileRow has gathered.
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;
    // REQUIRES: one cell per column of the shape.
    void Row(const std::vector<Cell>& cells);
    // A row of Files, the bytes of Row(FileCells(rank, rec)), for a long
    // list: no cell is made, the record's fields are seen in place, and the
    // rows are gathered into one buffer, which goes out in large writes.
    // REQUIRES: the shape is Files.
    void FileRow(std::size_t rank, const FILCTR_REC& rec);
    // Ends the output: the close of the json document.
    void Finish();

private:
    // Adds a row to the buffer. REQUIRES: one view per column of the shape.
    void PutRow(std::span<const CellView> cells);
    // Where the next bytes go, with room for `bytes` of them: the buffer
    // is written out first when they would not fit.
    char* Room(std::size_t bytes);
    void Flush();

    std::ostream& out_;
    Format format_;
    Shape shape_;
    std::vector<std::size_t> widths_;
    bool first_ = true;
    std::unique_ptr<char[]> buf_;  // rows not yet written: used_ of room_ bytes
    std::size_t used_ = 0;
    std::size_t room_ = 0;
};

// A problem of check for people, one line: "PATH: header: CODE: DETAIL" or
// "PATH: record N (NAME): CODE: DETAIL"; a warning has "warning: " before
// its code.
// REQUIRES: cells as for Shape::Problems.
void WriteProblemLine(std::ostream& out, std::string_view path, const std::vector<Cell>& cells);

// The cells of a row of Files: a record and its rank.
std::vector<Cell> FileCells(std::size_t rank, const FILCTR_REC& rec);
// The cells of a row of Problems.
std::vector<Cell> ProblemCells(const Problem& problem);

// Text: a line per value, "label: value"; csv and tsv: a header line and one
// row; json: one object.
void WriteInfo(std::ostream& out, Format format, const InfoValues& info);
// The same for the header alone: path, start_date, last_date, downloads,
// cdrom and update.
void WriteHeader(std::ostream& out, Format format, const std::string& path, const FILCTR_HED& hed);

// UTF-8's byte order mark, which some spreadsheets need before csv or tsv
// to read it as UTF-8 (list --bom); import passes it over.
void WriteByteOrderMark(std::ostream& out);

// The escaping of each form, for the pages that use them too.
std::string JsonString(std::string_view utf8);
std::string CsvField(std::string_view utf8);
std::string TsvField(std::string_view utf8);
// A cp437 text shown to people, padded with spaces to width characters.
std::string PadText(std::string_view cp437, std::size_t width, bool right);

}  // namespace qx
