// The bulletin maker's gate and mark, shared by every program that
// publishes a database: under the database's lock, a database whose flag is
// 'n' is refused; otherwise the page is made from it and written, and only
// then is the database marked as published with the flag 'n'.
#pragma once

#include <functional>
#include <string>

#include "dbformat.h"
#include "dbreader.h"
#include "pageguard.h"
#include "platform.h"

namespace qx {

enum class PublishStatus {
    Published,       // page written, flag set to 'n'
    CannotOpen,      // the database is missing or refused opening, writing or locking
    NotRegular,      // the database is not a regular file
    ShortHeader,     // the database is shorter than its 29-byte header
    ReadFailed,      // a read of the database failed
    NotDownloadDatabase,  // asked for databases alone: its header has no database's dates
    NothingNew,      // the flag is 'n'; nothing was written
    PageIsDatabase,  // the page's path names the database itself or another of the kit's
                     // files (see PageGuard); nothing was written
    PageFailed,      // the page could not be written; the database is unchanged
    MarkFailed,      // the page was written, the flag could not be set
    NotMade,         // the page maker failed; nothing was written
};

// What Publish came to, and for a failure of the system its reason.
struct PublishOutcome {
    PublishStatus status;
    Status why;                  // the failed call's, where one failed
    std::uint64_t db_size = 0;  // the database's size, once it is open
    PageGuard guard{};          // PageIsDatabase: which file the page's path names
    // Published or MarkFailed: why the page's directory could not be
    // flushed, so that the page may not last a crash; ok when it was.
    Status unflushed{};
};

// What may be published: any file of a header's size or more (qxranks,
// which never asked more), or download databases alone, judged by the held
// file's header (NotDownloadDatabase, nothing written).
enum class Publishable { Any, Databases };

// Makes the page from the header and the records that follow it in reader.
using PageMaker = std::function<std::string(DbReader& reader, const FILCTR_HED& header)>;

// Publishes the database gtdldb as the page at gtdlmt (see PageFile).
// Until the flag is set the database's lock is held, so that a counting run
// cannot raise the flag between our reading it and our lowering it. A page
// path that names one of the kit's files (see GuardPage, with the host's
// directory gtpath) is refused before anything is written. What an
// unsuccessful status leaves is said beside it.
PublishOutcome Publish(Env& env, const std::string& gtdldb, const std::string& gtdlmt,
                       const PageMaker& make, const char* gtpath = nullptr);

// Makes the page as PageMaker does, or fails (false), for a page made from
// more than the database alone.
using FalliblePageMaker = std::function<bool(DbReader& reader, const FILCTR_HED& header, std::string& page)>;
// Publish with such a maker: when it fails, NotMade, and nothing is written.
PublishOutcome PublishMade(Env& env, const std::string& gtdldb, const std::string& gtdlmt,
                           const FalliblePageMaker& make, const char* gtpath = nullptr,
                           Publishable what = Publishable::Any);

}  // namespace qx
