// What a page may not replace: the kit's own files. A bulletin path or a
// page's --output that names one of them, by its path, a symbolic link or a
// second name (a hard link), would put the page where counts, a transfer
// list or a node list belong; it is refused before anything is written.
#pragma once

#include <string>

#include "platform.h"

namespace qx {

struct PageGuard {
    enum class Verdict {
        Free,      // the page may be written
        Database,  // the path names the database being published
        KitFile,   // the path names file, one of the host's own files
        Shaped,    // the path names a regular file with the shape of a download database
        Failed,    // the page's path could not be looked at: why
    };
    Verdict verdict = Verdict::Free;
    std::string file{};
    Status why{};
};

// Whether the page may be written at page. The kit's files are those of
// GTPATH (when set) and of the database's directory: the transfer list, the
// node list, the node database and the totals, and the database of every
// node of those node lists; and any regular file that the rules unit takes
// for a download database. db is the database being published, dbid its
// file. A kit file that cannot be looked at is passed over: no page can be
// written where it could not be seen.
PageGuard GuardPage(Env& env, const std::string& page, const std::string& db, const FileId& dbid,
                    const char* gtpath);

}  // namespace qx
