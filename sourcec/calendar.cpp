/*
 * Converts between date texts, checked days and day numbers. Both parsers test the separators,
 * read the digit groups with Digits and hand them to Checked, so IsValidDate alone decides which
 * days exist. ShownDate joins ParseDateText to IsoText and falls back to the raw text.
 */
#include "calendar.h"


namespace qx {

namespace {

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month indexes the table, so it must be 1 to 12. February has 28 days in 1900 and 29 in 2000.
int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// The number of `width` digits at text[at], or -1 when one is no digit.
int Digits(std::string_view text, std::size_t at, std::size_t width) {
    int value = 0;
    for (std::size_t i = at; i < at + width; i++) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<CivilDate> Checked(int year, int month, int day) {
    const CivilDate date{year, month, day};
    // A group holding a non-digit arrives as -1 and fails here, since every part must be at least
    // 1.
    if (!IsValidDate(date))
        return std::nullopt;
    return date;
}

}  // namespace

bool IsValidDate(const CivilDate& date) {
    // The month is tested before DaysInMonth indexes with it; keep this order.
    return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
           date.day >= 1 && date.day <= DaysInMonth(date.year, date.month);
}

std::optional<CivilDate> ParseDateText(const DateText& text) {
    const std::string_view t(text.data(), text.size());
    if (t[2] != '/' || t[5] != '/')
        return std::nullopt;
    return Checked(Digits(t, 6, 4), Digits(t, 0, 2), Digits(t, 3, 2));
}

std::optional<CivilDate> ParseIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    return Checked(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
}

std::string IsoText(const CivilDate& date) {
    // By hand rather than by printf: a long list shows a date on every line.
    std::string text = "0000-00-00";
    // Writes digits leftwards from just before end, leaving the template's zeros in front: day 7
    // gives "07". The remainders below keep each number inside its field.
    auto put = [&](std::size_t end, int value) {
        for (std::size_t at = end; value > 0; value /= 10)
            text[--at] = static_cast<char>('0' + value % 10);
    };
    put(4, date.year % 10000);
    put(7, date.month % 100);
    put(10, date.day % 100);
    return text;
}

// Days before the year, then before the month, then the day itself.
long DayNumber(const CivilDate& date) {
    const long y = date.year - 1;
    // For 2000-03-01, y is 1999: 729635 + 499 - 19 + 4 = 730119, and January and February add 60,
    // giving 730179.
    long day = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < date.month; m++)
        day += DaysInMonth(date.year, m);
    return day + date.day - 1;
}

std::string ShownDate(const DateText& text) {
    if (const std::optional<CivilDate> date = ParseDateText(text))
        return IsoText(*date);
    return std::string(text.data(), text.size());
}

}  // namespace qx
