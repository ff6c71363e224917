// What a spreadsheet makes of a text it reads from a CSV or TSV file.
// LibreOffice and Excel take a cell that looks like a number, a date, a time
// or a truth value for that value, and write it back in a form of their own:
// 0012 as 12, 00.50 as 0.5, 1E10 as 1.00E+10, 50% as 50.00%, (12) as -12,
// 12/25 as a date of this year, MAR1 as 1-Mar, 12:30 as 12:30:00 PM, false as
// FALSE; and a number with spaces around it loses them. A text that is none
// of these is kept as it stands. Texts here are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qx {

// The value a spreadsheet reads text as, when it takes it for one, as a key
// that two texts share when a spreadsheet may write them back alike: "n:0.5"
// for 00.50, 0.5, .5, 0,5 and 50%; "d:12/25" (month and day) for 12/25,
// 12/25/93, 1993-12-25 and DEC25; "t:45000" (seconds) for 12:30 and 12:30 PM;
// "b:FALSE" for false. Spaces around the text are passed over. None for a
// text kept as it stands.
//
// Numbers: digits with a decimal point or comma, thousands in groups of
// three, an exponent, a sign or parentheses, a currency sign before or
// after ($, £, ¥, €), a percent sign after; a whole number and a fraction
// (1 1/2). Dates: month, day and year as numbers between '/', '-' or '.'
// (M/D, M/D/Y, Y-M-D, D.M.Y), or with the month's English name or its first
// three letters (MAR 1, 1-MAR, MAR-93, MAR1, 1 MARCH 1993). Times: H:MM and
// H:MM:SS, with AM or PM. Truth values: TRUE and FALSE in any case.
std::optional<std::string> SheetKey(std::string_view text);

// Whether a spreadsheet would not keep text as it stands: it takes it for a
// value (SheetKey), or the text begins or ends with a space.
bool SheetConverts(std::string_view text);

}  // namespace qx
