// The host's own files: their names, and their paths in a host directory
// (GTPATH, or a node's directory), and the file the kit keeps beside a
// database. Every unit that names one of them asks here.
#pragma once

#include <string>
#include <string_view>

namespace qx {

constexpr std::string_view kXmitName = "GT_XMIT.LST";   // the transfer list
constexpr std::string_view kDbName = "GT_DWNLD.DBS";    // a node's database
constexpr std::string_view kListName = "GT_DWNLD.LST";  // the node list
constexpr std::string_view kTotsName = "GT_DWNLD.TOT";  // the totals

struct HostPaths {
    std::string gtxmit;  // transfer list (counter)
    std::string gtdldb;  // node database (counter, bulletin maker)
    std::string gtlist;  // node list (merger)
    std::string gttots;  // totals (merger)
};

// The host's files in the directory dir, used as it stands.
HostPaths HostPathsIn(std::string_view dir);

// The file beside a database that keeps what qxdb count has read of each
// log, replaced together with the database: NAME.pos beside NAME.
std::string PositionsPath(const std::string& database);

}  // namespace qx
