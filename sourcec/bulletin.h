// The bulletin page: a boxed text page drawn with the line-drawing bytes of
// code page 437, listing the table's files with their counts and dates.
#pragma once

#include <string>
#include <string_view>

#include "dbformat.h"
#include "platform.h"
#include "toptable.h"

namespace qx {

// The page's bytes: every line five spaces, 58 columns, CR LF. The title
// counts the table's entries ("10 Most Wanted Downloads" for qxranks' ten).
// The files are listed in `order` up to the first empty entry; the "From"
// line only with a board name, the CD-ROM total only when it is above 0.
// REQUIRES: bbsname has at most 47 characters; dbrec at most 9999 entries.
std::string CreateBull(const TopTable& dbrec, const FILCTR_HED& header, const TopOrder& order,
                       std::string_view bbsname);

// Writes the page to the bulletin file. A regular file, or a path that names
// nothing yet, is replaced as one step, keeping its permission bits, so a
// failed or killed write leaves the old page whole; anything else (a
// printer, the console) is written as it is. Fails when the page could not
// be written whole.
Status WriteBull(Env& env, const std::string& gtdlmt, std::string_view page);

// Removes the temporary files that a killed run left beside the bulletin, as
// far as it can: what cannot be listed or removed stays for a later run.
// REQUIRES: the caller holds the lock of the database it publishes, so no
// other run is writing that page now.
void RemoveBullLeftovers(Env& env, const std::string& gtdlmt);

}  // namespace qx
