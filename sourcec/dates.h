// Date texts (MM/DD/YYYY) and the ordinal date used to compare them.
#pragma once

#include <cstdint>

#include "civildate.h"
#include "dbformat.h"

namespace qx {

// "%02d/%02d/%04d", first ten characters kept.
DateText MakeDateText(const CivilDate& date);

// year * 1000 + day of the year, from the month (positions 0-1), day (3-4)
// and year (6-9) of a date text. Nothing is validated: a month of 1 or less
// adds no month lengths, one of 13 or more adds all twelve.
// REQUIRES: date points at 10 readable bytes.
std::int32_t ToJul(const char* date);

}  // namespace qx
