/*
 * Holds the date code to known answers: text in the MM/DD/YYYY and YYYY-MM-DD forms is parsed,
 * judged valid or not, and written out again as ISO text. The day count is pinned at two fixed
 * dates and then checked by walking from each date to its neighbour, so a slip at the end of a
 * month or year shows at the very step where it happens.
 */
#include "calendar.h"

#include <gtest/gtest.h>

#include "testutil.h"

using namespace qx;

TEST(Calendar, DateTexts) {
    const struct {
        const char* text;
        bool valid;
        const char* shown;
    } cases[] = {
        {"05/06/1993", true, "1993-05-06"},  {"02/29/2000", true, "2000-02-29"},
        {"02/29/1900", false, "02/29/1900"}, {"02/29/1996", true, "1996-02-29"},
        {"12/31/9999", true, "9999-12-31"},  {"01/01/0000", false, "01/01/0000"},
        {"13/01/1993", false, "13/01/1993"}, {"00/10/1993", false, "00/10/1993"},
        {"04/31/1993", false, "04/31/1993"}, {"5/6/1993  ", false, "5/6/1993  "},
        {"05-06-1993", false, "05-06-1993"}, {" 5/06/1993", false, " 5/06/1993"},
        {"05/06/19a3", false, "05/06/19a3"},
    };
    for (const auto& c : cases) {
        const DateText text = qxtest::Date(c.text);
        EXPECT_EQ(ParseDateText(text).has_value(), c.valid) << c.text;
        // A text that does not parse is shown as it stands, so 02/29/1900 comes back unchanged
        // while 02/29/2000 becomes 2000-02-29.
        EXPECT_EQ(ShownDate(text), c.shown) << c.text;
    }
}

TEST(Calendar, IsoDates) {
    // Asserted rather than expected, because the next line dereferences the result.
    ASSERT_TRUE(ParseIsoDate("1993-05-06"));
    EXPECT_EQ(IsoText(*ParseIsoDate("1993-05-06")), "1993-05-06");
    for (const char* bad : {"1993-5-6", "1993-02-30", "93-05-06", "1993/05/06", "1993-05-06 ", "",
                            "0000-01-01", "1993-13-01"})
        EXPECT_FALSE(ParseIsoDate(bad)) << bad;
}

TEST(Calendar, DayNumbersStepOneADay) {
    EXPECT_EQ(DayNumber({1, 1, 1}), 0);
    EXPECT_EQ(DayNumber({1970, 1, 1}), 719162);
    // Walk forty years day by day across leap and century years.
    CivilDate date{1896, 1, 1};
    long day = DayNumber(date);
    for (int i = 0; i < 40 * 366; i++) {
        // Tries the next day, then the first of the next month, then the first of the next year.
        // From 1896-12-31, day 32 and month 13 both fail, which leaves 1897-01-01.
        CivilDate next{date.year, date.month, date.day + 1};
        if (!IsValidDate(next))
            next = {date.year, date.month + 1, 1};
        if (!IsValidDate(next))
            next = {date.year + 1, 1, 1};
        ASSERT_EQ(DayNumber(next), day + 1) << IsoText(next);
        date = next;
        day++;
    }
}
