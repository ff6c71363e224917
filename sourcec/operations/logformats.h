// The logs that qxdb count reads, a kind for each format: the host's
// transfer list, and the download logs of the board software that sysops
// run today. A reader per kind takes one line and tells what it is: a
// completed download (the paths of the files sent, and its day where the
// line tells one), a failed transfer, or a line of another kind. These are
// the lines each writes for a download (every other line is of another
// kind):
//
//   Synchronet  D- downloaded FILE (12,345 bytes) from LIB DIR
//               D- ALIAS downloaded FILE from LIB DIR
//               D- ALIAS downloaded file: PATH (1,234 bytes)
//               failed: D! ALIAS attempted to download FILE ...
//               never: D- downloaded QWK packet
//   Mystic      Jan 04 2027 01:05 Downloaded: FILE
//               Jan 04 2027 01:05 Download: FILE        (a batch)
//               failed: Download of FILE FAILED, Download: FILE FAILED
//   ENiGMA      a JSON object a line with "sentFiles":[PATH,...], a "msg"
//               that says the user downloaded, and an ISO "time"
//   WWIV           Downloaded 'FILE' (2400 cps).
//                  Downloaded 'FILE'.
//   Renegade       ^3Downloaded "^5FILE^3" from ^5AREA.   (^0 to ^9: colours)
//               failed: ... failed: "..."
//
// Nothing here reads a file: the counter finds the lines (logscan.h) and
// counts them (logcount.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "civildate.h"

namespace qx {

enum class LogKind { Synchronet, Mystic, Enigma, Wwiv, Renegade, Xmit };

enum class LineKind {
    Other,     // a line of another kind (any line no reader takes)
    Download,  // a completed download of one or more files
    Failed,    // a failed or broken-off transfer
};

// A line as its reader took it, filled again for every line so that its
// memory serves the whole log.
struct LineRead {
    LineKind kind = LineKind::Other;
    std::optional<CivilDate> day;  // the day the line tells, when it tells one
    std::string paths;             // the paths of the files sent, one after the other
    std::vector<std::size_t> ends; // where each path ends in paths
    std::string scratch;           // the reader's own room (a line without its colour codes)
    // The last date a reader read, as written and as the day it names (or
    // none), since a log's lines come many to a day.
    std::string day_text;
    std::optional<CivilDate> day_read;

    std::size_t files() const { return ends.size(); }
    std::string_view path(std::size_t i) const {
        const std::size_t from = i == 0 ? 0 : ends[i - 1];
        return std::string_view(paths).substr(from, ends[i] - from);
    }
};

// Reads one line of a board's log, without its line end and without a
// carriage return before it. A line is a download only when each path it
// names has a bare name that is not all blanks, and only when the day it
// tells, if any, is a day the kit dates with.
// REQUIRES: kind is not Xmit, whose lines are the counter's (counting.h).
void ReadLogLine(LogKind kind, std::string_view line, LineRead& read);

// Text that every line of kind that is a download or a failed transfer
// holds, as it stands in the log: a line without it is of another kind, so
// that a large log is searched for it rather than read line by line. Empty
// for the transfer list, each of whose lines counts.
std::string_view LineMark(LogKind kind);

// How a kind writes the names of files: in code page 437, in UTF-8, or in
// UTF-8 when the name is valid UTF-8 and in code page 437 else (Synchronet,
// whose later versions write UTF-8).
enum class NameCodes { Cp437, Utf8, Utf8WhenValid };
NameCodes CodesOf(LogKind kind);

// Whether a file of this name, in a directory given for logs of kind, is
// one: MMDDYY.LOG (Synchronet), node<N>.log (Mystic), enigma-bbs.log and
// its rotated enigma-bbs.log.<N> (ENiGMA), YYMMDD.log (WWIV), SYSOP.LOG and
// SYSOP<N>.LOG (Renegade), GT_XMIT.LST and the lists moved aside as
// GT_XMIT.LST.<anything> (the transfer list); letters without regard to
// case. The per-node logs that a board adds to its daily log at logoff
// (WWIV's inst-NNN.log, Renegade's TEMPLOG.<n>) are none, so that no
// download is counted from both.
bool IsLogName(LogKind kind, std::string_view name);
// The day that the name of a log tells, for its lines that tell none:
// Synchronet's MMDDYY.LOG and WWIV's YYMMDD.log, a year YY from 80 on in
// the 1900s and below it in the 2000s.
std::optional<CivilDate> DayOfLogName(LogKind kind, std::string_view name);

}  // namespace qx
