#include "dates.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "testutil.h"

using namespace qx;

namespace {

// ToJul of the first ten characters of text, given exactly ten bytes on the
// heap so that a read past them is caught by the address sanitizer.
std::int32_t Jul(const std::string& text) {
    EXPECT_EQ(text.size(), qx::kDateSize) << text;
    auto date = std::make_unique<char[]>(qx::kDateSize);
    std::memcpy(date.get(), text.data(), qx::kDateSize);
    return ToJul(date.get());
}

}  // namespace

TEST(ToJul, OrdinalDates) {
    struct Case {
        const char* date;
        std::int32_t jul;
    } cases[] = {
        {"01/01/1993", 1993001},
        {"12/31/1993", 1993365},
        {"03/01/1992", 1992061},
        {"03/01/2000", 2000061},
        {"02/29/2000", 2000060},
        {"12/31/1992", 1992366},
        {"03/01/1900", 1900060},  // 1900 is no leap year
        {"03/01/2100", 2100060},
        {"03/01/2400", 2400061},
        {"05/06/1993", 1993126},
        // Nothing is validated.
        {"00/15/1993", 1993015},  // month 0 adds no month lengths
        {"-1/05/1993", 1993005},
        {"13/01/1993", 1993366},  // month 13 adds all twelve
        {"13/01/1992", 1992367},
        {"14/01/1993", 1993366},  // and so does any later month
        {"99/05/1993", 1993370},
        {"01/99/1993", 1993099},  // the day is added unchanged
        {"03/-1/1993", 1993058},
        {"02/00/1993", 1993031},
        // Leading spaces and a sign are taken, digits end at a non-digit.
        {" 3/ 1/1993", 1993060},
        {"+3/01/1993", 1993060},
        {"03/01/ 993", 993060},
        {"1a/0b/19x3", 19000},
        {"ab/cd/efgh", 0},
        {"          ", 0},
        // Only positions 0-1, 3-4 and 6-9 are read.
        {"12x31y1993", 1993365},
        {"12/3112345", 2345365},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Jul(c.date), c.jul) << c.date;
}

TEST(ToJul, NoTerminatorIsNeeded) {
    const char text[] = "01/02/19931234";
    EXPECT_EQ(ToJul(text), 1993002);
}

TEST(ToJul, OrderFollowsTheCalendar) {
    EXPECT_LT(Jul("12/31/1992"), Jul("01/01/1993"));
    EXPECT_LT(Jul("02/28/1993"), Jul("03/01/1993"));
    EXPECT_LT(Jul("04/30/1993"), Jul("05/01/1993"));
}

TEST(ToJul, LeapDayNeverReachesTheNextCall) {
    // A leap-year call sets February to 29 in its own copy of the table only.
    EXPECT_EQ(Jul("03/01/1992"), 1992061);
    EXPECT_EQ(Jul("03/01/1993"), 1993060);
    EXPECT_EQ(Jul("13/01/2000"), 2000367);
    EXPECT_EQ(Jul("13/01/1993"), 1993366);
    EXPECT_EQ(Jul("12/31/2000"), 2000366);
    EXPECT_EQ(Jul("12/31/1900"), 1900365);
}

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
        EXPECT_EQ(ShownDate(text), c.shown) << c.text;
    }
}

// The later of two last-download dates is the later day, not the text that
// sorts last; a date that names a day wins over one that does not.
TEST(Calendar, LaterOfTwoDateTexts) {
    const struct {
        const char* a;
        const char* b;
        const char* later;
    } cases[] = {
        {"05/06/1993", "05/07/1993", "05/07/1993"}, {"12/31/1993", "01/01/1994", "01/01/1994"},
        {"01/01/1994", "12/31/1993", "01/01/1994"}, {"05/06/1993", "05/06/1993", "05/06/1993"},
        {"13/01/1993", "05/06/1993", "05/06/1993"}, {"05/06/1993", "02/30/2027", "05/06/1993"},
        {"xx/xx/xxxx", "yy/yy/yyyy", "xx/xx/xxxx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaterDateText(qxtest::Date(c.a), qxtest::Date(c.b)), qxtest::Date(c.later)) << c.a << " " << c.b;
}

// The writer of every ISO date: each number's last digits with zeros before
// them, a number below 1 as zeros; the string and the shown date are made
// from it, and a shown date that names no day is the text's own bytes.
TEST(Calendar, IsoDatesWrittenInPlace) {
    const struct {
        CivilDate date;
        const char* iso;
    } cases[] = {
        {{1993, 5, 6}, "1993-05-06"}, {{1, 1, 1}, "0001-01-01"},  {{9999, 12, 31}, "9999-12-31"},
        {{12345, 1, 2}, "2345-01-02"}, {{0, 0, 0}, "0000-00-00"}, {{-7, 13, -1}, "0000-13-00"},
    };
    for (const auto& c : cases) {
        char text[kIsoDateSize + 2] = "##########!";  // one byte past the date, kept
        PutIsoDate(c.date, text);
        EXPECT_EQ(std::string(text), std::string(c.iso) + "!") << c.iso;
        EXPECT_EQ(IsoText(c.date), c.iso);
    }
    char iso[kIsoDateSize];
    const DateText day = qxtest::Date("05/06/1993");
    EXPECT_EQ(ShownDate(day, iso), "1993-05-06");
    EXPECT_EQ(ShownDate(day, iso).data(), iso);
    const DateText odd = qxtest::Date("13/01/1993");
    EXPECT_EQ(ShownDate(odd, iso), "13/01/1993");
    EXPECT_EQ(ShownDate(odd, iso).data(), odd.data());
}

TEST(Calendar, IsoDates) {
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

TEST(DateText, IsWhatPrintfWritesCutToTenCharacters) {
    const int fields[] = {-1000, -10, -1, 0, 1, 9, 10, 12, 31, 99, 100, 999, 1000, 1993, 9999, 10000, 123456};
    for (int month : fields) {
        for (int day : fields) {
            for (int year : fields) {
                char text[64];
                std::snprintf(text, sizeof text, "%02d/%02d/%04d", month, day, year);
                const qx::DateText date = qx::MakeDateText({year, month, day});
                EXPECT_EQ(std::string(date.data(), date.size()), std::string(text, 10)) << text;
            }
        }
    }
}

TEST(Calendar, ClockTextShowsAnyDayAClockGives) {
    const struct {
        CivilDate date;
        const char* shown;
    } cases[] = {
        {{1993, 5, 6}, "1993-05-06"},   {{10000, 1, 1}, "10000-01-01"},
        {{0, 0, 0}, "0000-00-00"},      {{-1, 12, 31}, "-001-12-31"},
        {{1979, 12, 31}, "1979-12-31"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClockText(c.date), c.shown) << c.shown;
}
