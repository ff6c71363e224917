// What each listed file is: its description from the board's file areas
// (top --describe, report --describe). A file's area is the first of the
// areas given whose directory holds it; its description is the one the
// area's FILES.BBS gives it, else, for a ZIP archive, the FILE_ID.DIZ
// inside it. Only the listed files are looked up, each in the areas in
// turn, and only what their descriptions take is opened: the FILES.BBS of
// the areas that hold them, once each, and the archives that it does not
// describe. What could not be read is passed over and told.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pagerows.h"
#include "platform.h"

namespace qx {

// A file that was passed over while the descriptions were read.
struct DescriptionNote {
    enum class What {
        Unreadable,  // a call on path failed: why
        NotArea,     // path, given as a file area, is a file, not a directory
        TooLarge,    // path, a FILES.BBS or an archive, holds more than its reader takes
        Damaged,     // the archive path, whose records do not hold together
        Truncated,   // the archive path, cut short
        Encrypted,   // the archive path, whose FILE_ID.DIZ is encrypted
        Zip64,       // the archive path, a zip64 archive
        Method,      // the archive path, whose FILE_ID.DIZ is compressed by method
    };
    What what;
    std::string path;
    Status why{};
    std::uint16_t method = 0;
};

// Gives every row of the pages the description of its file in areas (the
// directories of the file areas, in the order given) and marks each page
// described; a name listed on several pages is looked up once. A name that
// could not stand in a directory (empty, dots alone, or holding a
// separator, a ':' or a control byte) is not looked up. On a system that
// tells case apart, a file is found under the first spelling of its name
// (see Spellings) that an area holds. The areas themselves are looked at,
// and one that is not there or no directory told, only when a listed name
// is in none of them. Returns what was passed over, each file once.
std::vector<DescriptionNote> DescribePages(Env& sys, const std::vector<std::string>& areas,
                                           const std::vector<Page*>& pages);

// A description's lines as a page holds them (see PageRow), from the lines
// of a FILES.BBS entry or of a FILE_ID.DIZ: each line's blanks around it
// cut, a tab inside it a blank, an ANSI escape sequence in it left out (the
// page shows its own colours), the empty lines passed over; with utf8, a
// line that is valid UTF-8 beyond ASCII is read as UTF-8, a character code
// page 437 lacks as '?'.
std::vector<std::string> DescriptionLines(const std::vector<std::string>& lines, bool utf8);
// The lines of a FILE_ID.DIZ, code page 437, as DescriptionLines makes them.
std::vector<std::string> DizLines(std::string_view text);

}  // namespace qx
