/*
 * Turns a choice of database into a path and reads that file as a whole table, a front-to-back
 * scan or a table held for an edit. The functions that read files return an empty optional on
 * success and otherwise a Failure with the path. One Status is carried through opening and
 * reading, so a read is tried only after a successful open and the first error is the one
 * reported.
 */
#include "dbsource.h"

#include <utility>

#include "dbrules.h"
#include "hostfiles.h"

namespace qx {

namespace {

// Takes a database file's bytes into the table, or marks it as shorter than
// a header.
void Take(std::string bytes, DbTable& table, std::uint64_t& size, bool& short_file) {
    // Taken before the move below gives the bytes away. Load answers Empty for 0 bytes and Damaged
    // for 1 to 28, and both count as short here.
    size = bytes.size();
    short_file = table.Load(std::move(bytes)) != LoadResult::Ok;
}

Failure NotDownloadDatabase(const std::string& path) {
    return Failure{.what = Failure::What::NotDownloadDatabase, .path = path};
}

}  // namespace

bool SourcePath(const char* gtpath, const Source& source, std::string& path) {
    // A file given outright wins over node, GTPATH and totals, and its name is used unchanged.
    if (!source.db.empty()) {
        path = source.db;
        return true;
    }
    std::string dir = source.node;
    if (dir.empty()) {
        if (gtpath == nullptr || *gtpath == '\0')
            return false;
        dir = gtpath;
    }
    path = JoinPath(dir, source.totals ? kTotsName : kDbName);
    return true;
}

std::optional<Failure> LoadDatabase(Env& env, const std::string& path, Loaded& db) {
    File file;
    std::string bytes;
    Status status = OpenFile(env, path, OpenMode::Read, file);
    if (status.ok())
        status = ReadDatabase(file, bytes);
    if (!status.ok())
        return FileFailure(path, std::move(status));
    db.not_database = NotADownloadDatabase(bytes);
    if (db.not_database) {
        // Take is skipped on this path, so the size has to be set here.
        db.size = bytes.size();
        return std::nullopt;
    }
    Take(std::move(bytes), db.table, db.size, db.short_file);
    return std::nullopt;
}

std::optional<Failure> OpenScan(Env& env, const std::string& path, Scan& db) {
    Status status = OpenFile(env, path, OpenMode::Read, db.file);
    FileInfo info;
    if (status.ok())
        status = db.file.Identify(info);
    if (!status.ok())
        return FileFailure(path, std::move(status));
    db.id = info.id;
    db.size = info.size;
    if (db.reader.ReadHeader(db.hed)) {
        // The reader hands out only the decoded header, so it is encoded again to give the shape
        // check its bytes.
        char head[kHedSize];
        EncodeHed(db.hed, head);
        if (!HasDatabaseShape({head, kHedSize}))
            return NotDownloadDatabase(path);
        return std::nullopt;
    }
    // ReadHeader returns false both for a failed read and for a file that ends early; asking about
    // the error first keeps it from being reported as a short file.
    if (db.reader.failed())
        return FileFailure(path, db.reader.status());
    return Failure{.what = Failure::What::NotDatabase, .path = path, .number = db.size};
}

std::optional<Failure> ScanFailure(const std::string& path, const Scan& db) {
    if (!db.reader.failed())
        return std::nullopt;
    return FileFailure(path, db.reader.status());
}

std::optional<Failure> HoldDatabase(const std::string& path, Held& held) {
    std::string bytes;
    Status status;
    if (held.mode.dry_run) {
        // When the file is missing and create is set, the status is cleared and bytes stays empty,
        // so Take records size 0 and short_file true.
        status = OpenFile(held.sys, path, OpenMode::Read, held.read);
        if (status.ok())
            status = ReadDatabase(held.read, bytes);
        else if (status.Is(Status::Code::Missing) && held.mode.create)
            status = {};  // as empty as the file a run makes
    } else {
        status = held.db.Hold(path, held.mode.create);
        if (status.ok())
            status = ReadDatabase(held.db.file(), bytes);
    }
    if (!status.ok())
        return FileFailure(path, std::move(status));
    // Checked while bytes still holds the contents, before Take moves them into the table.
    if (NotADownloadDatabase(bytes))
        return NotDownloadDatabase(path);
    Take(std::move(bytes), held.table, held.size, held.short_file);
    return std::nullopt;
}

std::optional<Failure> RefuseNonDatabase(const std::string& path, std::string_view bytes) {
    if (NotADatabase(bytes.size()))
        return Failure{.what = Failure::What::NotDatabase, .path = path, .number = bytes.size()};
    if (NotADownloadDatabase(bytes))
        return NotDownloadDatabase(path);
    return std::nullopt;
}

std::optional<Failure> ReadWholeFile(Env& env, const std::string& path, std::string& bytes) {
    File file;
    Status status = OpenFile(env, path, OpenMode::Read, file);
    if (status.ok())
        status = ReadAll(file, bytes);
    if (!status.ok())
        return FileFailure(path, std::move(status));
    return std::nullopt;
}

}  // namespace qx
