// qxdb header: the database's header shown, or changed as an edit is (see
// editsteps.h): under the lock, written whole, told field by field.
#pragma once

#include <optional>
#include <string>

#include "dbformat.h"
#include "editing.h"
#include "failure.h"
#include "platform.h"
#include "requests.h"

namespace qx {

struct HeaderOutcome {
    std::optional<Failure> failure;
    std::string path;
    FILCTR_HED hed;
};
// Reads the header alone.
HeaderOutcome HeaderOf(Env& sys, const std::string& path);

// Changes the fields the request gives, and no other: a field given its
// own value is no change. Refused: a download total below the sum of the
// counts, and a start date after the last date when a date is given.
// REQUIRES: request.changes().
EditOutcome ChangeHeader(const RunEnv& env, const HeaderRequest& request, const std::string& path);

}  // namespace qx
