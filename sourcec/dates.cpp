#include "dates.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qx {

DateText MakeDateText(const CivilDate& date) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.month, date.day, date.year);
    DateText out;
    std::memcpy(out.data(), text, kDateSize);
    return out;
}

namespace {

// The decimal conversion of a short terminated field, as atoi does it; the
// fields are at most four characters, so no overflow is possible.
int ParseField(const char* date, int offset, int width) {
    // Plain digits, as every date this kit writes has them, need no library
    // call; anything else takes the conversion's own rules.
    int value = 0;
    int i = 0;
    for (; i < width && date[offset + i] >= '0' && date[offset + i] <= '9'; i++)
        value = value * 10 + (date[offset + i] - '0');
    if (i == width)
        return value;
    char field[5] = {};
    std::memcpy(field, date + offset, static_cast<std::size_t>(width));
    return static_cast<int>(std::strtol(field, nullptr, 10));
}

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

std::int32_t ToJul(const char* date) {
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int ndays[12];
    std::memcpy(ndays, kMonthDays, sizeof ndays);

    const int month = ParseField(date, 0, 2);
    const int day = ParseField(date, 3, 2);
    const int year = ParseField(date, 6, 4);

    std::int32_t jul = year * 1000;
    if (IsLeap(year))
        ndays[1] = 29;
    for (int m = 1; m < month && m <= 12; m++)
        jul += ndays[m - 1];
    return jul + day;
}

}  // namespace qx
