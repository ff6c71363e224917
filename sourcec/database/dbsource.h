// Finding and reading the database a qxdb command works on, in one place:
// read whole into the one model (DbTable), read front to back in fixed
// memory (DbReader) for the commands that promise it, or held under its lock
// for an edit. Each says what went wrong as a Failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dbformat.h"
#include "dbreader.h"
#include "dbrules.h"
#include "dbtable.h"
#include "failure.h"
#include "platform.h"
#include "replacement.h"

namespace qx {

// Which database: --db FILE, else DIR/GT_DWNLD.DBS for --node DIR or
// $GTPATH, GT_DWNLD.TOT in its place with --totals.
struct Source {
    std::string db;
    std::string node;
    bool totals = false;
};

// The file source names: --db FILE; DIR/GT_DWNLD.DBS for --node DIR, else
// $GTPATH/GT_DWNLD.DBS; GT_DWNLD.TOT in place of GT_DWNLD.DBS with
// --totals. False when GTPATH is needed and not set (or empty).
bool SourcePath(const char* gtpath, const Source& source, std::string& path);

// A database read whole. A file shorter than its header (short_file), or
// one of a header's size that is no download database (not_database),
// leaves the table as it was, for the caller to refuse or report.
struct Loaded {
    DbTable table;
    std::uint64_t size = 0;  // of the file as read
    bool short_file = false;
    std::optional<Problem> not_database;
};
std::optional<Failure> LoadDatabase(Env& env, const std::string& path, Loaded& db);

// A database open to be read front to back, its header read. Its reader
// reads its own file, so a Scan stays where it was made: neither copied nor
// moved.
struct Scan {
    Scan() = default;
    Scan(const Scan&) = delete;
    Scan& operator=(const Scan&) = delete;

    File file;
    FileId id;               // which file it is
    std::uint64_t size = 0;  // when it was opened
    DbReader reader{file};
    FILCTR_HED hed;
};
// Opens path (a regular file only, never waited on) and reads the header;
// a file shorter than that is NotDatabase, one whose header has no
// database's dates NotDownloadDatabase.
std::optional<Failure> OpenScan(Env& env, const std::string& path, Scan& db);
// After the records: a read of them that failed.
std::optional<Failure> ScanFailure(const std::string& path, const Scan& db);

// How an edit holds its database.
struct HoldMode {
    // Only to tell what would change: the file is opened for reading
    // alone, with no lock and nothing removed or written, so that a file
    // the user may only read can be asked.
    bool dry_run = false;
    // Keep the file that the edit replaces as NAME.bak beside it (see
    // editsteps.h).
    bool backup = true;
    // A missing file is made, empty, as the counter makes it (a dry run
    // takes it for an empty one); it goes again unless the edit commits.
    bool create = false;
};

// A database held for an edit: locked from before it is read until the
// edit's new file is in place, and read whole.
struct Held {
    explicit Held(Env& env, HoldMode how = {}) : sys(env), db(env), mode(how) {}
    Env& sys;
    Replacement db;
    File read;  // a dry run's file, open for reading only
    HoldMode mode;
    DbTable table;
    std::uint64_t size = 0;
    bool short_file = false;
};
// A file of a header's size or more that is no download database is
// NotDownloadDatabase, and nothing of it is held.
std::optional<Failure> HoldDatabase(const std::string& path, Held& held);
// Why path, read as bytes, is no database to copy whole: shorter than a
// header (NotDatabase), or a header without a database's dates
// (NotDownloadDatabase); nothing when it is one.
std::optional<Failure> RefuseNonDatabase(const std::string& path, std::string_view bytes);


// Reads a whole file that is not a database (an exclusion file, a file to
// import): a regular file only.
std::optional<Failure> ReadWholeFile(Env& env, const std::string& path, std::string& bytes);

}  // namespace qx
