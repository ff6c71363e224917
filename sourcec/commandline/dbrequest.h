// A whole qxdb command line as the command line reads it: the command, the
// database it names and the request of that command (see requests.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dbsource.h"
#include "requests.h"

namespace qx {

enum class Command {
    Info, List, Show, Check, Top, Remove, Rename, Set, Reset, Repair, Import, Header,
    Snapshot, History, Diff, Report,  // the history of a database
};

using Request = std::variant<InfoRequest, ListRequest, ShowRequest, CheckRequest, TopRequest, RemoveRequest,
                             RenameRequest, SetRequest, ResetRequest, RepairRequest, ImportRequest, HeaderRequest,
                             SnapshotRequest, HistoryRequest, DiffRequest, ReportRequest>;

// A whole command line: the command, its database and what it is asked.
struct DbCommand {
    Command command = Command::Info;
    Source source;
    Request request;
    // --wait: how long a command waits for a lock that another run holds.
    std::int64_t wait_seconds = 60;
};

}  // namespace qx
