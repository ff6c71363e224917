// The files import reads: the CSV and JSON documents that list writes,
// edited by hand or in a spreadsheet, turned into records. The file is read
// as a stream, a block at a time, and its rows are parsed where they lie in
// the block, so that memory follows the records taken and not the size of
// the file. Every row is checked by the rules unit as it is taken; the first
// bad one is told with its line number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbformat.h"
#include "dbrequest.h"
#include "dbtable.h"
#include "platform.h"
#include "status.h"

namespace qx {

struct ImportError {
    enum class What {
        Row,   // line, reason
        Read,  // the file could not be read: why
    };
    What what = What::Row;
    std::size_t line = 0;  // from 1
    std::string reason;
    Status why;
};

// The most rows an import takes.
constexpr std::size_t kMaxImportRows = 1000000;

// How an import file is written.
struct ImportForm {
    Format format = Format::Csv;  // Csv or Json
};

// Where the bytes of an import file come from, a block at a time. Rewind
// starts again from the first byte, for the one error that needs a second
// look (the line where a name given twice was first given).
class ImportInput {
public:
    virtual ~ImportInput() = default;
    // Up to n bytes into buf; got is 0 at the end.
    virtual Status Read(char* buf, std::size_t n, std::size_t& got) = 0;
    virtual Status Rewind() = 0;
};

// An open file, read from where it stands.
class FileInput final : public ImportInput {
public:
    explicit FileInput(File& file) : file_(file) {}
    Status Read(char* buf, std::size_t n, std::size_t& got) override { return file_.Read(buf, n, got); }
    Status Rewind() override { return file_.Seek(0); }

private:
    File& file_;
};

// Text in memory.
class TextInput final : public ImportInput {
public:
    explicit TextInput(std::string_view text) : text_(text) {}
    Status Read(char* buf, std::size_t n, std::size_t& got) override;
    Status Rewind() override;

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// What the rows of an import file go into: the records of a table, added in
// the file's order, a name twice being an error.
struct ImportTarget {
    explicit ImportTarget(DbTable& into) : table(into) {}
    DbTable& table;
    std::size_t rows = 0;  // the rows taken
};

// Reads the rows of a document in list's CSV form (a header line naming at
// least the columns name, count and last_download, in any order; other
// columns are passed over) or JSON form ({"files": [{"name": ..., "count":
// ..., "last_download": ...}, ...]}, other keys passed over) from in and
// takes them into target. False with the first error.
// REQUIRES: target's table was created.
bool ImportRows(ImportInput& in, const ImportForm& form, ImportTarget& target, ImportError& error);

// The same for a whole text into a table.
bool ImportCsv(std::string_view text, DbTable& into, ImportError& error);
bool ImportJson(std::string_view text, DbTable& into, ImportError& error);

}  // namespace qx
