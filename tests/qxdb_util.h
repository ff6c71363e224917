// In-process runs of qxdb for the tests: a fixed date, the results and the
// messages caught in strings, any Env between the run and the system.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "dbrun.h"
#include "platform.h"
#include "testutil.h"

namespace qxtest {

inline const qx::CivilDate kDbToday{1993, 5, 6};

struct DbResult {
    int status;
    std::string out, err;
};

inline DbResult RunDbIn(qx::Env& sys, const char* gtpath, const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = qx::RunDb({{sys, gtpath, kDbToday, out}, err}, args);
    return {status, out.str(), err.str()};
}

// A scratch host directory whose GTPATH names it.
struct DbHost {
    TempDir dir;
    std::string db() const { return dir.File("GT_DWNLD.DBS"); }
    DbResult Run(const std::vector<std::string>& args) const {
        return RunDbIn(qx::DefaultEnv(), dir.path().c_str(), args);
    }
};

}  // namespace qxtest
