// A page's file, from its opening to its writing, and what a page may not
// replace: the kit's own files.
//
// The page is opened once, and whatever is checked is checked on what was
// opened, so that no name swapped between a check and the write can turn
// the write elsewhere: a device or a FIFO is written through the very
// descriptor that was checked, and a regular file, or a page not there yet,
// is replaced as one step by a new file renamed over its name, so that no
// existing file is ever written into or cut short.
//
// A bulletin path or a page's --output that names one of the kit's files,
// by its path, a symbolic link or a second name (a hard link), would put the
// page where counts, a transfer list or a node list belong; it is refused
// before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform.h"
#include "replacement.h"

namespace qx {

// The most bytes of a node list that the guard reads: a list longer than
// this is never read further, and no page is written beside it (see
// GuardPage). A real board has a few dozen nodes, a line each of some
// dozens of bytes; the bound leaves room for a thousand and more, and it
// bounds the guard's work (each node's path walked once) to milliseconds,
// whatever a node list holds.
constexpr std::uint64_t kMaxGuardedList = 64 * 1024;

class PageFile {
public:
    explicit PageFile(Env& env) : env_(env), bull_(env) {}

    // Opens the file the page's path names, symbolic links followed (as
    // root only those the rule of the platform allows), for writing as it
    // stands: nothing is created or emptied, and a FIFO is never waited on
    // (one that nobody reads fails). A path that names nothing is no
    // failure: the page is made there. A regular file is opened for
    // reading too, which must find the same file, and its first bytes are
    // read for the guard.
    Status Open(const std::string& path);
    // Whether the path named a file, and which.
    bool exists() const { return file_.IsOpen(); }
    // REQUIRES: exists().
    const FileInfo& info() const { return info_; }
    // The first bytes of a regular page, as many as a database's header has
    // (fewer when the page is shorter).
    std::string_view head() const { return head_; }

    // Takes the page's own writers' lock (see Replacement::LockBeside) for
    // a page that is replaced, so that two writers of one page never remove
    // each other's temporary files, and removes what killed writers of the
    // page left. A device or a FIFO has none: nothing is staged beside it.
    // REQUIRES: Open succeeded.
    Status Hold(LockWait wait = {});
    // Writes the page whole: a regular page, or one not there before, is
    // replaced as one step, with the permission bits of the page opened;
    // a device or a FIFO is written through the descriptor opened. Fails
    // when the page could not be written whole; a page replaced is then as
    // it was. A page in place whose directory could not be flushed is
    // Unflushed (see Replacement::Commit).
    // REQUIRES: Hold succeeded.
    Committed Write(std::string_view page);

private:
    Env& env_;
    Replacement bull_;
    File file_;  // what the path named: written (a device) or read (a regular file)
    FileInfo info_;
    std::string head_;
};

struct PageGuard {
    enum class Verdict {
        Free,      // the page may be written
        Database,  // the page is the database being published
        KitFile,   // the page is file, one of the host's own files
        Shaped,    // the page is a regular file with the shape of a download database
        LongList,  // file, a node list, is longer than kMaxGuardedList: the page cannot be checked
    };
    Verdict verdict = Verdict::Free;
    std::string file{};
};

// Whether the page opened may be written. The kit's files are those of
// GTPATH (when set) and of the database's directory: the transfer list, the
// node list, the node database and the totals, and the database of every
// node of those node lists; and any regular file that the rules unit takes
// for a download database. db is the database being published, dbid its
// file. A kit file that cannot be looked at is passed over: no page can be
// written where it could not be seen. Each node list is read up to
// kMaxGuardedList bytes, every page refused beside a longer one, and each
// file named in them is looked at once.
// REQUIRES: page.Open succeeded.
PageGuard GuardPage(Env& env, const PageFile& page, const std::string& db, const FileId& dbid,
                    const char* gtpath);

}  // namespace qx
