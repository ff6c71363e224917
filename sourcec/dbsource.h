// Finding and reading the database a qxdb command works on, and the
// messages when that fails: "qxdb: PATH: REASON" in the system's words.
#pragma once

#include <cstdint>
#include <string>

#include "dbargs.h"
#include "dbformat.h"
#include "dbreader.h"
#include "dbrun.h"
#include "platform.h"

namespace qx {

// The file args name: --db FILE; DIR/GT_DWNLD.DBS for --node DIR, else
// $GTPATH/GT_DWNLD.DBS; GT_DWNLD.TOT in place of GT_DWNLD.DBS with
// --totals. False after "GTPATH is not set" when it is needed and missing.
bool SourcePath(const DbRunEnv& env, const DbArgs& args, std::string& path);

// The system's words for a failure.
std::string FailureReason(const Status& status);
// "qxdb: PATH: REASON" for a call on path that failed.
void SayFailed(const DbRunEnv& env, const std::string& path, const Status& status);
// "qxdb: PATH: not a database (N bytes)".
void SayNotDatabase(const DbRunEnv& env, const std::string& path, std::uint64_t size);

// A database open for reading, front to back.
struct ReadDb {
    File file;
    std::uint64_t size = 0;  // when it was opened
    DbReader reader{file};
    FILCTR_HED hed;
};
// Opens path for reading: a regular file only, never waiting on it. False
// after the message.
bool OpenDatabase(const DbRunEnv& env, const std::string& path, ReadDb& db);
// The same, and reads the header; false after the message when the file is
// shorter than that or the read fails.
bool OpenWithHeader(const DbRunEnv& env, const std::string& path, ReadDb& db);
// After the records: false after the message when a read of them failed.
bool ReadToTheEnd(const DbRunEnv& env, const std::string& path, const ReadDb& db);

// Reads a whole file that is not a database (an exclusion file, a file to
// import): a regular file only. False after the message.
bool ReadWholeFile(const DbRunEnv& env, const std::string& path, std::string& bytes);

}  // namespace qx
