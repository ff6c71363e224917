// What check finds wrong with a database: everything that the counter, the
// merger and the bulletin maker would never have written, or that makes
// them go wrong, as the rules unit judges it.
#pragma once

#include <cstdint>
#include <vector>

#include "dbrules.h"
#include "dbtable.h"

namespace qx {

// The problems of a database read whole, in file order: the header's first,
// then each record's, then those of the file as a whole: the trailing bytes
// that its file held past the last whole record, counts above the header's
// total.
// REQUIRES: table was loaded or created.
std::vector<Problem> CheckDatabase(const DbTable& table, std::uint64_t trailing);
// What is worth a look in it, as today finds it: the header's warnings,
// then each record's, in file order.
// REQUIRES: table was loaded or created.
std::vector<Problem> WarnDatabase(const DbTable& table, const CivilDate& today);

}  // namespace qx
