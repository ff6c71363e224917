#include "dates.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qx {

namespace {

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
    if (!IsValidDate(date))
        return std::nullopt;
    return date;
}

// The decimal conversion of a short field, as atoi does it on the field cut
// out and terminated; the fields are at most four characters, so no overflow
// is possible. Plain digits, as every date this kit writes has them, need no
// library call.
int ParseField(const char* date, int offset, int width) {
    const int value = Digits(std::string_view(date + offset, static_cast<std::size_t>(width)), 0,
                             static_cast<std::size_t>(width));
    if (value >= 0)
        return value;
    char field[5] = {};
    std::memcpy(field, date + offset, static_cast<std::size_t>(width));
    return static_cast<int>(std::strtol(field, nullptr, 10));
}

}  // namespace

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

namespace {

constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The days of the year before the first of each month, in a common year and
// in a leap year: [leap][m] for months 1 to 12, and [leap][13] the whole
// year; [leap][0] is unused.
struct MonthStarts {
    int before[2][14];
};

constexpr MonthStarts MakeMonthStarts() {
    MonthStarts starts{};
    for (int leap = 0; leap < 2; leap++) {
        for (int m = 1; m <= 12; m++)
            starts.before[leap][m + 1] = starts.before[leap][m] + kDays[m - 1] + (leap && m == 2);
    }
    return starts;
}

constexpr MonthStarts kMonthStarts = MakeMonthStarts();

}  // namespace

int DaysInMonth(int year, int month) {
    assert(month >= 1 && month <= 12);
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(const CivilDate& date) {
    return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 &&
           date.day >= 1 && date.day <= DaysInMonth(date.year, date.month);
}

DateText MakeDateText(const CivilDate& date) {
    DateText out;
    // The fields printf would fill exactly are written by hand: an import
    // makes a date for each of a million rows.
    if (date.month >= 0 && date.month <= 99 && date.day >= 0 && date.day <= 99 && date.year >= 0 &&
        date.year <= 9999) {
        const char text[kDateSize] = {
            static_cast<char>('0' + date.month / 10), static_cast<char>('0' + date.month % 10), '/',
            static_cast<char>('0' + date.day / 10),   static_cast<char>('0' + date.day % 10),   '/',
            static_cast<char>('0' + date.year / 1000), static_cast<char>('0' + date.year / 100 % 10),
            static_cast<char>('0' + date.year / 10 % 10), static_cast<char>('0' + date.year % 10),
        };
        std::memcpy(out.data(), text, kDateSize);
        return out;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.month, date.day, date.year);
    std::memcpy(out.data(), text, kDateSize);
    return out;
}

std::optional<CivilDate> ParseDateText(const DateText& text) {
    const std::string_view t(text.data(), text.size());
    if (t[2] != '/' || t[5] != '/')
        return std::nullopt;
    return Checked(Digits(t, 6, 4), Digits(t, 0, 2), Digits(t, 3, 2));
}

namespace {

// A date text's year, month and day as one number that orders as the days
// do, for a text of digits and slashes in their places; -1 for any other.
long DigitsKey(const DateText& t) {
    long key = 0;
    for (int i : {6, 7, 8, 9, 0, 1, 3, 4}) {
        if (t[i] < '0' || t[i] > '9')
            return -1;
        key = key * 10 + (t[i] - '0');
    }
    return t[2] == '/' && t[5] == '/' ? key : -1;
}

}  // namespace

// A counter compares a record's date with each download's: the texts'
// digits tell the later one at once, and only it is then checked for a day.
DateText LaterDateText(const DateText& a, const DateText& b) {
    if (a == b)
        return a;
    const long ka = DigitsKey(a), kb = DigitsKey(b);
    if (ka >= 0 && kb >= 0) {
        const DateText& later = kb > ka ? b : a;
        const DateText& other = kb > ka ? a : b;
        if (ParseDateText(later))
            return later;
        return ParseDateText(other) ? other : a;
    }
    const std::optional<CivilDate> da = ParseDateText(a), db = ParseDateText(b);
    if (!db)
        return a;
    if (!da)
        return b;
    return DayNumber(*db) > DayNumber(*da) ? b : a;
}

std::optional<CivilDate> ParseIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    return Checked(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
}

void PutIsoDate(const CivilDate& date, char* out) {
    // By hand rather than by printf: a long list shows a date on every line.
    std::memcpy(out, "0000-00-00", kIsoDateSize);
    auto put = [out](int end, int width, int value) {
        if (value <= 0)
            return;
        for (int i = 1; i <= width; i++, value /= 10)
            out[end - i] = static_cast<char>('0' + value % 10);
    };
    put(4, 4, date.year % 10000);
    put(7, 2, date.month % 100);
    put(10, 2, date.day % 100);
}

std::string IsoText(const CivilDate& date) {
    char text[kIsoDateSize];
    PutIsoDate(date, text);
    return std::string(text, kIsoDateSize);
}

std::string ClockText(const CivilDate& date) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::string ShownDate(const DateText& text) {
    char iso[kIsoDateSize];
    return std::string(ShownDate(text, iso));
}

std::string_view ShownDate(const DateText& text, char (&iso)[kIsoDateSize]) {
    if (const std::optional<CivilDate> date = ParseDateText(text)) {
        PutIsoDate(*date, iso);
        return {iso, kIsoDateSize};
    }
    return {text.data(), text.size()};
}

// Days before the year, then before the month, then the day itself.
long DayNumber(const CivilDate& date) {
    assert(IsValidDate(date));
    const long y = date.year - 1;
    long day = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < date.month; m++)
        day += DaysInMonth(date.year, m);
    return day + date.day - 1;
}

CivilDate DateOfDay(long day) {
    assert(day >= 0);
    // 146097 days in 400 years: the year lies in [day / 366, day / 365] + 1,
    // found by counting up from the lower end.
    CivilDate date{static_cast<int>(day / 366) + 1, 1, 1};
    while (date.year < 9999 && DayNumber({date.year + 1, 1, 1}) <= day)
        date.year++;
    long left = day - DayNumber(date);
    while (left >= DaysInMonth(date.year, date.month))
        left -= DaysInMonth(date.year, date.month++);
    date.day = static_cast<int>(left) + 1;
    return date;
}

long MonthNumber(const CivilDate& date) {
    return static_cast<long>(date.year) * 12 + date.month - 1;
}

long WeekStart(long day) {
    assert(day >= 0);
    return day - day % 7;
}

// The month lengths before the month, from the table: none for a month of 1
// or less, all twelve for one of 13 or more. The merger compares two dates
// of every record it sums, so no loop over the months.
std::int32_t ToJul(const char* date) {
    int month, day, year;
    // The digits of every date this kit writes, read all at once.
    auto digit = [date](int at) { return static_cast<unsigned>(static_cast<unsigned char>(date[at])) - '0'; };
    const unsigned m1 = digit(0), m2 = digit(1), d1 = digit(3), d2 = digit(4);
    const unsigned y1 = digit(6), y2 = digit(7), y3 = digit(8), y4 = digit(9);
    if (((m1 > 9) | (m2 > 9) | (d1 > 9) | (d2 > 9) | (y1 > 9) | (y2 > 9) | (y3 > 9) | (y4 > 9)) == 0) {
        month = static_cast<int>(m1 * 10 + m2);
        day = static_cast<int>(d1 * 10 + d2);
        year = static_cast<int>(((y1 * 10 + y2) * 10 + y3) * 10 + y4);
    } else {
        month = ParseField(date, 0, 2);
        day = ParseField(date, 3, 2);
        year = ParseField(date, 6, 4);
    }
    const int m = month < 1 ? 1 : month > 13 ? 13 : month;
    return year * 1000 + kMonthStarts.before[IsLeapYear(year)][m] + day;
}

}  // namespace qx
