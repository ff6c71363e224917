// The files import reads: the CSV and JSON documents that list writes,
// edited by hand or in a spreadsheet, turned into records. The file is read
// as a stream, a block at a time, and its rows are parsed where they lie in
// the block (csvrows.h, jsonrows.h), so that memory follows the records
// taken and not the size of the file. Every row's fields are checked as they
// are taken (importvalues.h), and the records go into the table a batch at a
// time; the first bad row is told with its line number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "dbformat.h"
#include "dbtable.h"
#include "importrows.h"
#include "importtext.h"
#include "platform.h"
#include "requests.h"
#include "status.h"
#include "textcodes.h"

namespace qx {

// The most rows an import takes.
constexpr std::size_t kMaxImportRows = 1000000;

// How an import file is written.
struct ImportForm {
    Format format = Format::Csv;       // Csv, Tsv (CSV with tabs) or Json
    std::optional<Encoding> encoding{};  // unless given: a byte order mark's, else UTF-8
    char delimiter = 0;                  // CSV: ',', ';' or a tab; 0 for the first of them in the header line
};

// A name of a CSV or TSV row that came without the guard of list's ' and
// that a spreadsheet reads as a value (SheetKey): it may be what a
// spreadsheet made of another name.
struct SheetName {
    std::string key;
    FileName name;
    std::size_t line;
};

// A record that an update changed or added: its number and, for one that
// was there before, its count and date before.
struct Updated {
    std::uint32_t at;
    std::int16_t cnt;
    DateText date;
};

// What the rows of an import file go into: the records of a table, added in
// the file's order; with update, a database's own table, in which the first
// record of a row's name takes the row's count and date, and a name it does
// not hold is added. A name twice in the file is an error.
struct ImportTarget {
    explicit ImportTarget(DbTable& into, bool update_records = false)
        : table(into), update(update_records), before(into.size()) {}
    DbTable& table;
    bool update;
    std::size_t before;            // the records before
    std::size_t rows = 0;          // the rows taken
    std::vector<Updated> updated;  // update: the records changed or added, in the rows' order
    std::vector<SheetName> sheet_names;  // CSV and TSV: in the rows' order
};

// Reads the rows of a document in list's CSV form (a header line naming at
// least the columns name, count and last_download, in any case and order;
// other columns are passed over) or JSON form ({"files": [{"name": ...,
// "count": ..., "last_download": ...}, ...]}, other keys passed over) from in
// and takes them into target. The text is UTF-8 (a byte order mark before it
// is passed over), UTF-16 after its byte order mark, or in the encoding the
// form names. A CSV file's fields are separated by the first comma,
// semicolon or tab of its header line, unless the form names the delimiter.
// As spreadsheets write them, a CSV line of empty fields is a blank line, a
// name may start with a ' that is not part of it, a count may have a zero
// fraction (12.0) and a date may be MM/DD/YYYY or have the time 00:00:00.
// False with the first error.
// REQUIRES: target's table was loaded or created.
bool ImportRows(ImportInput& in, const ImportForm& form, ImportTarget& target, ImportError& error);

// Whether the names of the rows are what they were before a spreadsheet
// read them: an unguarded name that a spreadsheet reads as the same value
// as another name (00.50 and 0.5, 0012 and 12, false and FALSE), another
// name of the file or of the records that the database files hold (before
// and after the import), may be that name rewritten (a spreadsheet writes
// 00.50 back as 0.5), and would then rename a record or add one beside it.
// False, with the error of the first such row.
bool CheckSheetNames(const ImportTarget& target, const std::vector<std::string_view>& files, ImportError& error);

// How many of the n bytes at p are c: the line ends by which a file's rows
// are counted before they are read.
std::size_t CountByte(const char* p, std::size_t n, char c);

}  // namespace qx
