// The bulletin page: a boxed text page drawn with the line-drawing bytes of
// code page 437, listing the table's files with their counts and dates.
#pragma once

#include <string>
#include <string_view>

#include "dbformat.h"
#include "ranking.h"

namespace qx {

// The page's bytes: every line five spaces, 58 columns, CR LF. The files are
// listed in `order` up to the first empty entry; the "From" line only with a
// board name, the CD-ROM total only when it is above 0.
// REQUIRES: bbsname has at most 47 characters.
std::string CreateBull(const TopTable& dbrec, const FILCTR_HED& header, const TopOrder& order,
                       std::string_view bbsname);

// Creates or empties the bulletin file and writes the page. False when it
// cannot be created or written.
bool WriteBull(const std::string& gtdlmt, std::string_view page);

}  // namespace qx
