// qxdb count: the downloads of logs (logformats.h) counted into the
// database, each log read on from where the last count of it stopped
// (logpositions.h). Under the database's lock it reads the database and the
// positions beside it, reads each log from there, counts each download by
// the rules of counting (the bare name cut or padded to 12 bytes, one more
// count, the record's last download the day of the download; the header's
// totals grown, its last counting day today, its flag y) and puts the new
// database and the new positions in place with one commit, the positions
// alongside the database (see Replacement::Alongside), so that a failure or
// a crash at any moment leaves both as they were or both new, as every
// reader sees them and the next hold makes them: no line is counted twice,
// and none is passed by while its count is lost.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dbformat.h"
#include "failure.h"
#include "logpositions.h"
#include "requests.h"
#include "runenv.h"
#include "status.h"

namespace qx {

// What one log came to.
struct CountedLog {
    std::string path;
    Resume resume = Resume::New;
    std::uint64_t lines = 0;      // whole lines read
    std::uint64_t downloads = 0;  // files counted
    std::uint64_t failed = 0;     // failed transfers passed over
    std::uint64_t others = 0;     // lines of other kinds
    std::uint64_t cdroms = 0;     // CD-ROM transfers (the transfer list)
};

// Two names of the logs that the database keeps as one, since it keeps 12
// bytes of a name: in code page 437, as the logs gave them.
struct SameStored {
    std::string first;
    std::string other;
};

// A name of a log that code page 437 cannot hold, or that holds a control
// byte: counted with '?' in their place.
struct StoodIn {
    std::string log;
    std::string name;  // UTF-8, the bare name as the log gave it
    FileName stored;
    bool control = false;  // a control byte (else a character the code page lacks)
};

struct CountOutcome {
    std::optional<Failure> failure;        // when set, nothing was written
    std::vector<CountedLog> logs;          // in the order read
    std::vector<std::string> unmatched;    // arguments that named no log: a directory of none, a pattern that matched none
    std::vector<std::string> passed_over;  // entries a directory or pattern named that are no regular file
    std::vector<SameStored> same_stored;   // each name once, beside the first of its 12 bytes
    std::vector<StoodIn> stood_in;         // each name once
    bool dry_run = false;
    bool written = false;   // the new database and positions are in place
    std::string positions;  // the positions file
    // Written: why the directory could not be flushed; or why the new
    // positions are not known to be in place beside the new database yet,
    // which the next run that holds it puts there for certain (a reader who
    // takes no lock finds them through the commit's record). Not written:
    // why the old database, put back, may not last a crash. Each ok when
    // all went well.
    Status unflushed{};
    Status positions_later{};
    Status unsettled{};
};

// REQUIRES: request.from is set; request.logs is not empty.
CountOutcome CountLogs(const RunEnv& env, const CountRequest& request, const std::string& path);

}  // namespace qx
