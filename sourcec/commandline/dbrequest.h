// A whole qxdb command line as the command line reads it: the database it
// names and the request of its command (see requests.h). The request's kind
// is the command: Command only names the kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <variant>

#include "dbsource.h"
#include "requests.h"

namespace qx {

using Request = std::variant<InfoRequest, ListRequest, ShowRequest, CheckRequest, TopRequest, RemoveRequest,
                             RenameRequest, SetRequest, ResetRequest, RepairRequest, ImportRequest, HeaderRequest,
                             SnapshotRequest, HistoryRequest, DiffRequest, ReportRequest, CountRequest>;

// The commands, named in the order of Request's alternatives.
enum class Command {
    Info, List, Show, Check, Top, Remove, Rename, Set, Reset, Repair, Import, Header,
    Snapshot, History, Diff, Report,  // the history of a database
    Count,                            // the downloads of logs
};

// The command a request is of.
constexpr Command CommandOf(const Request& request) {
    return static_cast<Command>(request.index());
}

// The request a command takes; each name above stands for its own.
template <Command command>
using RequestOf = std::variant_alternative_t<static_cast<std::size_t>(command), Request>;
static_assert(std::variant_size_v<Request> == static_cast<std::size_t>(Command::Count) + 1);
static_assert(std::is_same_v<RequestOf<Command::Info>, InfoRequest> &&
              std::is_same_v<RequestOf<Command::List>, ListRequest> &&
              std::is_same_v<RequestOf<Command::Show>, ShowRequest> &&
              std::is_same_v<RequestOf<Command::Check>, CheckRequest> &&
              std::is_same_v<RequestOf<Command::Top>, TopRequest> &&
              std::is_same_v<RequestOf<Command::Remove>, RemoveRequest> &&
              std::is_same_v<RequestOf<Command::Rename>, RenameRequest> &&
              std::is_same_v<RequestOf<Command::Set>, SetRequest> &&
              std::is_same_v<RequestOf<Command::Reset>, ResetRequest> &&
              std::is_same_v<RequestOf<Command::Repair>, RepairRequest> &&
              std::is_same_v<RequestOf<Command::Import>, ImportRequest> &&
              std::is_same_v<RequestOf<Command::Header>, HeaderRequest> &&
              std::is_same_v<RequestOf<Command::Snapshot>, SnapshotRequest> &&
              std::is_same_v<RequestOf<Command::History>, HistoryRequest> &&
              std::is_same_v<RequestOf<Command::Diff>, DiffRequest> &&
              std::is_same_v<RequestOf<Command::Report>, ReportRequest> &&
              std::is_same_v<RequestOf<Command::Count>, CountRequest>);

// A whole command line: its database and what its command is asked.
struct DbCommand {
    Source source;
    Request request;
    // --wait: how long a command waits for a lock that another run holds.
    std::int64_t wait_seconds = 60;
};

}  // namespace qx
