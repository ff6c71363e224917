// Why a qxdb command did not do what it was asked, for the command line to
// tell in its own words: nothing was changed. The commands and the units
// below them return one; none of them writes a message.
#pragma once

#include <cstdint>
#include <string>

#include "status.h"

namespace qx {

struct Failure {
    enum class What {
        File,            // a call on path failed: why
        NotDatabase,     // path is shorter than a database's header: number bytes
        Damaged,         // path has a piece after its last whole record
        PageIsDatabase,  // the page's path names the database itself
        NothingNew,      // the database's flag is 'n': no new bulletin is due
        MarkFailed,      // the page is written, path's flag could not be set: why
        NotIn,           // name (as typed) is not in path
        NotInAdd,        // name is not in path, and set was not told to add it
        SameName,        // name and other are one stored name
        AlreadyIn,       // name is in path already; other's count could be added to it
        BadName,         // a name to store is refused: detail
        UnknownFormat,   // an import file (path) of no format that its name tells
        BadRow,          // an import file (path), line number: detail
        NotDownloadDatabase,  // path is no download database: its header has no database's dates
        BackupFailed,         // the backup (path) of an edit could not be written: why
        TotalBelowCounts,     // header: downloads (number) below the sum of path's counts (detail)
        BadHeader,            // header: the new header of path is refused: detail
        // history
        NoSnapshot,      // the folder path holds no snapshot of the database name (on or before detail, a date)
        // A page's path (path) that names another of the kit's files: other,
        // or a download database when other is empty.
        PageIsKitFile,
        // A page's path (path) not written: the node list other is longer
        // than number bytes, too long to check the page against.
        PageListTooLong,
        BadTemplate,     // a template (path), line number, column: detail
        NotUtf8,         // an import file (path) read as UTF-8 holds a byte that is not on line number
        BadJournal,      // the edit journal path has a line (number) that is none of a journal
        // snapshot: the snapshot path is dated detail, after today (other),
        // as only a clock set wrong dates one
        FutureSnapshot,
        BadPositions,    // path is no positions file of the kit (count): line number is not as it writes them
    };

    What what = What::File;
    std::string path{};
    Status why{};
    std::uint64_t number = 0;
    std::string name{};
    std::string other{};
    std::string detail{};
    std::uint64_t column = 0;  // of a line, from 1
};

inline Failure FileFailure(std::string path, Status why) {
    return {.what = Failure::What::File, .path = std::move(path), .why = std::move(why)};
}

}  // namespace qx
