// A day of the calendar, as the system clock gives it.
#pragma once

namespace qx {

struct CivilDate {
    int year;
    int month;  // 1 to 12
    int day;    // 1 to 31
    bool operator==(const CivilDate&) const = default;
};

}  // namespace qx
