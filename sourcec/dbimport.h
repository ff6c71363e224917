// The files import reads: the CSV and JSON documents that list writes,
// edited by hand or in a spreadsheet, turned into records. Every row is
// checked by the rules unit as it is taken; the first bad one is told with
// its line number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dbformat.h"
#include "dbtable.h"

namespace qx {

struct ImportError {
    std::size_t line = 0;  // from 1
    std::string reason;
};

// The most rows an import takes.
constexpr std::size_t kMaxImportRows = 1000000;

// The records of a document in list's CSV form (a header line naming at
// least the columns name, count and last_download, in any order; other
// columns are passed over) or JSON form ({"files": [{"name": ..., "count":
// ..., "last_download": ...}, ...]}, other keys passed over), added in order
// to the records of into, a name twice being an error. False with the first
// error.
// REQUIRES: into was created.
bool ImportCsv(std::string_view text, DbTable& into, ImportError& error);
bool ImportJson(std::string_view text, DbTable& into, ImportError& error);

}  // namespace qx
