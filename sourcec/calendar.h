// Days of the calendar as qxdb reads and shows them: the date texts of the
// database (MM/DD/YYYY) checked for being real days, ISO 8601 dates
// (YYYY-MM-DD) for people and scripts, and day numbers to count and compare
// with. Years run from 1 to 9999 of the Gregorian calendar.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "civildate.h"
#include "dbformat.h"

namespace qx {

bool IsValidDate(const CivilDate& date);

// The day a date text names: two-digit month, '/', two-digit day, '/',
// four-digit year, and a day that exists. Nothing when it is anything else.
std::optional<CivilDate> ParseDateText(const DateText& text);
// The same for "YYYY-MM-DD".
std::optional<CivilDate> ParseIsoDate(std::string_view text);

std::string IsoText(const CivilDate& date);

// Days since 0001-01-01, which is day 0; equal steps for every day, so that
// the numbers of two days compare as the days do.
// REQUIRES: date is valid.
long DayNumber(const CivilDate& date);

// A date text as qxdb shows it: ISO 8601 when it names a day, else its ten
// characters as they stand (code page 437 bytes).
std::string ShownDate(const DateText& text);

}  // namespace qx
