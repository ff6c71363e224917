// A file area's list of its files, FILES.BBS, as the boards keep it in the
// area's directory: a line per file, its name, blanks, its description; the
// lines that continue a long description begin with blanks, '|' or '+'
// (each board its own). Names are DOS names, which the boards match without
// regard to case; so are the names of the area's files, which a system that
// tells case apart may hold in capitals or in small letters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace qx {

constexpr std::string_view kFilesBbsName = "FILES.BBS";
// What the reader takes at most: a list of a hundred thousand files is a
// few MiB.
constexpr std::size_t kMaxFilesBbsBytes = 16 * 1024 * 1024;
// The lines kept of one entry, its first among them.
constexpr std::size_t kMaxEntryLines = 32;

// The lines of a DOS text, each without its line end: a line ends at LF, a
// CR before it dropped, and a byte 0x1A ends the text.
std::vector<std::string_view> DosLines(std::string_view text);

// The names under which a DOS name may stand in a directory: as given, in
// capitals, in small letters (ASCII letters), each once.
std::vector<std::string> Spellings(std::string_view name);

// For each of names, the lines of its entry in text, a FILES.BBS: the rest
// of its first line after the name and the blanks, then each line that
// continues it, without the blanks and the '|' or '+' it begins with; none
// for a name that text does not list. Its lines are DosLines'. The first
// entry of a name counts, a later one is passed over with its lines.
std::vector<std::optional<std::vector<std::string>>> FindEntries(std::string_view text,
                                                                 const std::vector<std::string>& names);

// An area's FILES.BBS as read: found and its bytes; or none in the
// directory; or why it could not be read (the call's status, or too large,
// above kMaxFilesBbsBytes).
struct AreaList {
    bool found = false;
    std::string path{};  // the file, found or not read
    std::string text{};
    Status why{};
    bool too_large = false;
};
// Reads the FILES.BBS of the directory dir, under any of its spellings.
AreaList ReadAreaList(Env& sys, const std::string& dir);

}  // namespace qx
