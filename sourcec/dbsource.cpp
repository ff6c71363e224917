/*
 * Turns the source options into a path and opens and reads what lies there. The functions that
 * return bool write their own message before returning false, so a caller only has to stop. A
 * database is opened first, its records are then taken through db.reader, and ReadToTheEnd is
 * asked last.
 */
#include "dbsource.h"

#include "complain.h"

namespace qx {

// An explicit file wins and totals is then not looked at. A node directory comes next, and GTPATH
// is consulted only without one; an empty GTPATH counts as unset.
bool SourcePath(const DbRunEnv& env, const DbArgs& args, std::string& path) {
    if (!args.db.empty()) {
        path = args.db;
        return true;
    }
    std::string dir = args.node;
    if (dir.empty()) {
        if (env.gtpath == nullptr || *env.gtpath == '\0') {
            Complain(env.err) << "GTPATH is not set\n";
            return false;
        }
        dir = env.gtpath;
    }
    path = JoinPath(dir, args.totals ? "GT_DWNLD.TOT" : "GT_DWNLD.DBS");
    return true;
}

std::string FailureReason(const Status& status) {
    return status.reason().empty() ? "the system gave no reason" : status.reason();
}

void SayFailed(const DbRunEnv& env, const std::string& path, const Status& status) {
    Complain(env.err) << path << ": " << FailureReason(status) << "\n";
}

void SayNotDatabase(const DbRunEnv& env, const std::string& path, std::uint64_t size) {
    Complain(env.err) << path << ": not a database (" << size << " bytes)\n";
}

bool OpenDatabase(const DbRunEnv& env, const std::string& path, ReadDb& db) {
    Status status = OpenFile(env.sys, path, OpenMode::Read, db.file);
    FileInfo info;
    if (status.ok())
        status = db.file.Identify(info);
    if (!status.ok()) {
        SayFailed(env, path, status);
        return false;
    }
    db.size = info.size;
    return true;
}

bool OpenWithHeader(const DbRunEnv& env, const std::string& path, ReadDb& db) {
    if (!OpenDatabase(env, path, db))
        return false;
    if (db.reader.ReadHeader(db.hed))
        return true;
    // ReadHeader returns false both for a short file and for a failed read, and failed() tells
    // them apart. An empty file is thus reported as not a database, with 0 bytes.
    if (db.reader.failed())
        SayFailed(env, path, db.reader.status());
    else
        SayNotDatabase(env, path, db.size);
    return false;
}

// Call this once the reader gives no more records: it stops the same way at the end of the file
// and on an error, so skipping the call would pass off a partial read as complete.
bool ReadToTheEnd(const DbRunEnv& env, const std::string& path, const ReadDb& db) {
    if (!db.reader.failed())
        return true;
    SayFailed(env, path, db.reader.status());
    return false;
}

bool ReadWholeFile(const DbRunEnv& env, const std::string& path, std::string& bytes) {
    File file;
    Status status = OpenFile(env.sys, path, OpenMode::Read, file);
    if (status.ok())
        status = ReadAll(file, bytes);
    if (!status.ok()) {
        SayFailed(env, path, status);
        return false;
    }
    return true;
}

}  // namespace qx
