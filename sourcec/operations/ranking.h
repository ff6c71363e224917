// Ranking: the table of a database's most downloaded files, filled from its
// records read front to back.
#pragma once

#include <functional>

#include "dbreader.h"
#include "toptable.h"

namespace qx {

// Fills top from the records the reader has still to give, in file order,
// taking only the records keep accepts (all of them when keep is empty). A
// record's count alone is read unless it would enter the table. False on a
// read error.
bool ScanTopTen(DbReader& reader, TopTen& top, const std::function<bool(const FILCTR_REC&)>& keep = {});
// The same for a list of any length.
bool ScanTopList(DbReader& reader, TopList& top, const std::function<bool(const FILCTR_REC&)>& keep = {});

}  // namespace qx
