// The files import reads: the CSV and JSON documents that list writes,
// edited by hand or in a spreadsheet, turned into records. Every row is
// checked before any record is made; the first bad one is told with its
// line number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dbformat.h"

namespace qx {

// Why a name typed or imported (UTF-8) cannot be stored, or "" when it can:
// it must be valid UTF-8, every character in code page 437, no control
// character, and 1 to 12 characters without its trailing spaces. name gets
// the stored form.
std::string CheckName(std::string_view utf8, FileName& name);

struct ImportError {
    std::size_t line = 0;  // from 1
    std::string reason;
};

// The most rows an import takes.
constexpr std::size_t kMaxImportRows = 1000000;

// The records of a document in list's CSV form (a header line naming at
// least the columns name, count and last_download, in any order; other
// columns are passed over) or JSON form ({"files": [{"name": ..., "count":
// ..., "last_download": ...}, ...]}, other keys passed over). False with the
// first error.
bool ImportCsv(std::string_view text, std::vector<FILCTR_REC>& recs, ImportError& error);
bool ImportJson(std::string_view text, std::vector<FILCTR_REC>& recs, ImportError& error);

}  // namespace qx
