// Days of the Gregorian calendar, the one calendar of the kit: the date
// texts of the database (MM/DD/YYYY), ISO 8601 dates (YYYY-MM-DD) for people
// and scripts, day numbers to count and compare with, and the ordinal date
// by which the merger compares two date texts. Years run from 1 to 9999.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "civildate.h"
#include "dbformat.h"

namespace qx {

bool IsLeapYear(int year);
// REQUIRES: month is 1 to 12.
int DaysInMonth(int year, int month);
bool IsValidDate(const CivilDate& date);

// "%02d/%02d/%04d", first ten characters kept.
DateText MakeDateText(const CivilDate& date);
// The day a date text names: two-digit month, '/', two-digit day, '/',
// four-digit year, and a day that exists. Nothing when it is anything else.
std::optional<CivilDate> ParseDateText(const DateText& text);
// The same for "YYYY-MM-DD".
std::optional<CivilDate> ParseIsoDate(std::string_view text);
// The later of two date texts, compared as days; one that names a day wins
// over one that does not, and a when neither does.
DateText LaterDateText(const DateText& a, const DateText& b);
// The characters of "YYYY-MM-DD".
constexpr std::size_t kIsoDateSize = 10;
// Writes "YYYY-MM-DD" at out: the year's last four digits, the month's and
// the day's last two, with zeros before them; a number below 1 as zeros.
// For the writers that put a date on every line, without a string.
// REQUIRES: out has room for kIsoDateSize characters.
void PutIsoDate(const CivilDate& date, char* out);
// PutIsoDate's characters as a string.
std::string IsoText(const CivilDate& date);
// Whatever day a clock gives, as YYYY-MM-DD with its numbers as they are: a
// year past 9999 with all its digits, one before 1 with its sign. For the
// messages about a clock that no date text can hold.
std::string ClockText(const CivilDate& date);
// A date text as qxdb shows it: ISO 8601 when it names a day, else its ten
// characters as they stand (code page 437 bytes).
std::string ShownDate(const DateText& text);
// The same without a string: a view of iso, where the ISO 8601 date is
// written, or of the text's own bytes.
std::string_view ShownDate(const DateText& text, char (&iso)[kIsoDateSize]);

// Days since 0001-01-01, which is day 0; equal steps for every day, so that
// the numbers of two days compare as the days do.
// REQUIRES: date is valid.
long DayNumber(const CivilDate& date);

// The day of a day number: DayNumber's inverse.
// REQUIRES: day is DayNumber of a valid date.
CivilDate DateOfDay(long day);
// Months since the first month of year 0: equal steps for every month, so
// that the numbers of two days' months compare as the months do.
long MonthNumber(const CivilDate& date);
// The first day (a Monday) of the ISO 8601 week that holds day: day 0,
// 0001-01-01, was a Monday, so weeks are the runs of seven from it.
// REQUIRES: day >= 0.
long WeekStart(long day);

// year * 1000 + day of the year, from the month (positions 0-1), day (3-4)
// and year (6-9) of a date text, each read as the C library's decimal
// conversion reads a short field. Nothing is validated: a month of 1 or less
// adds no month lengths, one of 13 or more adds all twelve.
// REQUIRES: date points at 10 readable bytes.
std::int32_t ToJul(const char* date);

}  // namespace qx
