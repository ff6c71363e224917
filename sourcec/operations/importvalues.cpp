/*
 * Turns the text of a row's three fields into the name, count and date of a record. Each converter
 * first refuses a field marked too long, whose text is not the whole value, and then parses the
 * rest. An empty string means success; anything else is the reason for refusal, and a refused
 * count or date leaves the caller's variable as it was. Reasons quote the field untrimmed, as the
 * file gave it.
 */
#include "importvalues.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "dates.h"
#include "dbrules.h"
#include "numbers.h"

namespace qx {

namespace {

// Why a wanted field is refused before its text is looked at: it is longer
// than any value it could hold.
std::string TooLong(const char* column) {
    // The message spells the limit out, so a change to kMaxField stops the build until the text
    // agrees.
    static_assert(kMaxField == 4096);
    return std::string("'") + column + "' is longer than 4096 bytes";
}

std::optional<std::int64_t> CountOf(std::string_view text) {
    text = Trimmed(text);
    const std::size_t point = text.find_last_of(".,");
    // Drops a fraction of one or two zeros after the last point or comma: "12.00" becomes "12".
    // "1,000" has three digits there and "1.5" a digit other than zero, so both reach ParseWhole
    // unchanged.
    if (point != std::string_view::npos && point > 0 && text.size() - point >= 2 && text.size() - point <= 3 &&
        text.find_first_not_of('0', point + 1) == std::string_view::npos)
        text = text.substr(0, point);
    return ParseWhole(text, kMinCount, kMaxCount);
}

std::optional<DateText> DateOf(std::string_view text) {
    text = Trimmed(text);
    if (text.ends_with(" 00:00:00"))
        text.remove_suffix(std::string_view(" 00:00:00").size());
    if (const std::optional<CivilDate> date = ParseIsoDate(text))
        return MakeDateText(*date);
    const std::size_t first = text.find('/');
    // Without a first slash, npos is passed on, as npos + 1 would wrap round to 0.
    const std::size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const std::string_view month = text.substr(0, first), day = text.substr(first + 1, second - first - 1),
                           year = text.substr(second + 1);
    // These sizes keep the padding below in bounds: two() reads a last digit, and the year must
    // fill exactly the last four characters. "5/6/1993" becomes "05/06/1993".
    if (month.empty() || month.size() > 2 || day.empty() || day.size() > 2 || year.size() != 4)
        return std::nullopt;
    // Padded to the ten characters of a date text, which then says whether
    // they name a day.
    auto two = [](std::string_view digits, char* to) {
        to[0] = digits.size() == 2 ? digits[0] : '0';
        to[1] = digits.back();
    };
    DateText date;
    two(month, &date[0]);
    date[2] = '/';
    two(day, &date[3]);
    date[5] = '/';
    std::copy(year.begin(), year.end(), &date[6]);
    if (!ParseDateText(date))
        return std::nullopt;
    return date;
}

}  // namespace

std::string NameOfField(const FieldText& field, FileName& name) {
    if (field.too_long())
        return TooLong("name");
    return CheckName(field.text(), name);
}

std::string CountOfField(const FieldText& field, std::int16_t& count) {
    if (field.too_long())
        return TooLong("count");
    const std::optional<std::int64_t> value = CountOf(field.text());
    if (!value)
        return "count " + QuotedText(field.text()) + " is not " + WholeRange(kMinCount, kMaxCount);
    // The cast relies on kMinCount to kMaxCount lying within 16 bits.
    count = static_cast<std::int16_t>(*value);
    return "";
}

std::string DateOfField(const FieldText& field, DateText& date) {
    if (field.too_long())
        return TooLong("last_download");
    const std::optional<DateText> value = DateOf(field.text());
    if (!value)
        return "date " + QuotedText(field.text()) + " is not a date YYYY-MM-DD or MM/DD/YYYY";
    date = *value;
    return "";
}

}  // namespace qx
