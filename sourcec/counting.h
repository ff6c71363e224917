// The counting run: every download of the host's transfer list counted into
// the node's download database.
#pragma once

#include <string_view>

#include "dbtable.h"
#include "runenv.h"

namespace qx {

// What one transfer-list line counts. Columns count from 0: column 11 is the
// direction flag ('0' a download), column 13 the CD-ROM flag ('0' or '1';
// anything else, or a line too short to have it, makes the line ignored).
struct XmitLine {
    bool cdrom;
    bool download;
};
XmitLine ClassifyLine(std::string_view line);

// The bare file name of a download line: the 12 characters after the last
// '\' or '/' anywhere in the line, failing that after the last ':' from
// column 15 on, failing that from column 15. Positions past the end of the
// line, and zero bytes in the name field, read as spaces.
FileName CutBareName(std::string_view line);

// Records one download of the file the line names, as of today.
void UpFileStats(std::string_view line, DbTable& table, const DateText& today, std::ostream& out);

// The whole run; returns the exit status.
int RunCount(const RunEnv& env);

}  // namespace qx
