// The page of qxdb's top in each of its forms. cp437 is the bulletin the
// bulletin maker writes, byte for byte; utf8 is the same page for today's
// terminals, with line feeds; ansi is the cp437 page coloured for callers'
// ANSI terminals; html is a complete page for the web (no script, nothing
// fetched from elsewhere); markdown is a table; json is list's document.
#pragma once

#include <string>
#include <string_view>

#include "dbformat.h"
#include "tables.h"
#include "toptable.h"

namespace qx {

// The page of the table dbrec in `order` (listed up to its first empty
// entry), the header's totals and start date, and the board's name (code
// page 437, empty for none).
// REQUIRES: format is a page format or Json; board at most 47 bytes.
std::string MakePage(Format format, const TopTable& dbrec, const TopOrder& order,
                     const FILCTR_HED& header, std::string_view board);

}  // namespace qx
