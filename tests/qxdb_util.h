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

// A path as the JSON and TSV forms write it: every backslash (the Windows
// separator) doubled.
inline std::string Escaped(std::string path) {
    for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2)
        path.insert(at, 1, '\\');
    return path;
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
