/*
 * Builds file paths by joining fixed names to a directory or a suffix to a database path.
 */
#include "hostfiles.h"

#include "platform.h"

namespace qx {

HostPaths HostPathsIn(std::string_view dir) {
    return {JoinPath(dir, kXmitName), JoinPath(dir, kDbName), JoinPath(dir, kListName), JoinPath(dir, kTotsName)};
}

std::string PositionsPath(const std::string& database) {
    return database + ".pos";
}

}  // namespace qx
