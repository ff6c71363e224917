// What a spreadsheet takes a text for: the forms LibreOffice and Excel turn
// into numbers, dates, times and truth values, each with the key that the
// texts it may write back alike share, and the texts it keeps.
#include "sheetvalues.h"

#include <gtest/gtest.h>

using namespace qx;

TEST(SheetValues, TheFormsASpreadsheetConverts) {
    const struct {
        const char* text;
        const char* key;  // "" for a text kept as it stands
    } cases[] = {
        // numbers, and the forms they come back in
        {"12", "n:12"},           {"0012", "n:12"},       {"12.", "n:12"},        {"00.50", "n:0.5"},
        {"0.5", "n:0.5"},         {".5", "n:0.5"},        {"0,5", "n:0.5"},       {"50%", "n:0.5"},
        {"50.00%", "n:0.5"},      {"1E10", "n:1e+10"},    {"1.00E+10", "n:1e+10"},
        {"1e5", "n:100000"},      {"1,000", "n:1000"},    {"12,345,678", "n:12345678"},
        {"-5", "n:-5"},           {"+5", "n:5"},          {"(12)", "n:-12"},      {"$5", "n:5"},
        {"$5.00", "n:5"},         {"\xC2\xA3" "3", "n:3"}, {"5\xE2\x82\xAC", "n:5"}, {"-$5", "n:-5"},
        {" 5", "n:5"},            {"5 ", "n:5"},          {"1 1/2", "n:1.5"},     {"-0", "n:0"},
        // truth values
        {"TRUE", "b:TRUE"},       {"false", "b:FALSE"},   {"False", "b:FALSE"},
        // dates: month and day
        {"12/25", "d:12/25"},     {"12/25/27", "d:12/25"}, {"1/2", "d:1/2"},      {"01/02/03", "d:1/2"},
        {"1-2", "d:1/2"},         {"2023-01-05", "d:1/5"}, {"5.1.1993", "d:1/5"}, {"1/93", "d:1/1"},
        {"MAR1", "d:3/1"},        {"1-Mar", "d:3/1"},     {"SEPT2", "d:9/2"},     {"JAN-93", "d:1/1"},
        {"01/01/93", "d:1/1"},    {"December 25", "d:12/25"}, {"25 DEC 1993", "d:12/25"},
        // times: seconds of the day
        {"12:30", "t:45000"},     {"12:30:00 PM", "t:45000"}, {"0:05", "t:300"}, {"1:00 AM", "t:3600"},
        // kept as they stand
        {"CHESS.ZIP", ""},        {"1.ZIP", ""},          {"3.ZIP", ""},          {"1,5,7", ""},
        {"1.2.3.4", ""},          {"5e", ""},             {"10E", ""},            {"1d", ""},
        {"0x10", ""},             {"1_000", ""},          {"INF", ""},            {"NaN", ""},
        {"MAR", ""},              {"MAY1.ZIP", ""},       {"13/13", ""},          {"1/32/93", ""},
        {"25:00", ""},            {"#N/A", ""},           {"A  B", ""},           {"", ""},
        {"1,5000", "n:1.5"},      {"DOOM1-2.ZIP", ""},    {"-", ""},              {"%", ""},
        {"FILES.BBS", ""},        {"N0312.ZIP", ""},      {"MAR 1 PM", ""},       {"1E5 PM", ""},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> key = SheetKey(c.text);
        EXPECT_EQ(key.value_or(""), c.key) << "'" << c.text << "'";
        EXPECT_EQ(SheetConverts(c.text), *c.key != '\0') << "'" << c.text << "'";
    }
    // Spaces around a text are trimmed by some: it is guarded, with no value.
    EXPECT_TRUE(SheetConverts(" LEAD.ZIP"));
    EXPECT_FALSE(SheetKey(" LEAD.ZIP").has_value());
}
